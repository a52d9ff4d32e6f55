// Finding and reading the netrc file.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "cli/Netrc.h"
#include "platform/File.h"
#include "platform/StateDir.h"

namespace {

// Larger than any list of news servers; a file this big is not a netrc.
constexpr size_t MaxNetrcBytes = 1 << 20;

// File text that is wiped before its memory goes back.
struct WipedText {
  WipedText() = default;
  ~WipedText() { WipeText(bytes); }
  WipedText(const WipedText&) = delete;
  WipedText& operator=(const WipedText&) = delete;
  std::string bytes;
};

NetrcCredentials Refusal(std::string reason) {
  NetrcCredentials refused;
  refused.outcome = NetrcOutcome::Refused;
  refused.reason = std::move(reason);
  return refused;
}

// Who of its group and others may do what the flags say; empty for nobody.
std::string GroupAndOthers(bool group, bool others) {
  if (group && others) return "its group and others";
  if (group) return "its group";
  if (others) return "others";
  return "";
}

enum class ReadResult { Whole, TooLarge, Failed };

// Reads the whole file into `text`. The buffer is sized from `sizeHint` and,
// should the file have grown since, moved to a larger one by hand so that no
// copy of the text is left behind unwiped. Failed leaves the reason in
// `failure`.
ReadResult ReadAll(File& file, size_t sizeHint, WipedText& text,
                   FileResult& failure) {
  std::string& bytes = text.bytes;
  bytes.resize(std::min(sizeHint, MaxNetrcBytes) + 1);
  size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      if (used > MaxNetrcBytes) return ReadResult::TooLarge;
      WipedText larger;
      larger.bytes.resize(2 * used);
      std::memcpy(larger.bytes.data(), bytes.data(), used);
      bytes.swap(larger.bytes);
    }
    size_t got = 0;
    failure = file.Read(bytes.data() + used, bytes.size() - used, got);
    if (!failure.Ok()) return ReadResult::Failed;
    if (got == 0) break;
    used += got;
  }
  if (used > MaxNetrcBytes) return ReadResult::TooLarge;
  // Shrinking keeps the buffer; the bytes behind are wiped with it.
  bytes.resize(used);
  return ReadResult::Whole;
}

}  // namespace

std::string NetrcPath() {
  const char* named = std::getenv("NETRC");
  if (named != nullptr && *named != '\0') return named;
  const char* home = std::getenv("HOME");
  std::string directory =
      home != nullptr && *home != '\0' ? home : PasswordDatabaseHome();
  if (directory.empty()) return "";
  if (directory.back() != '/') directory += '/';
  return directory + ".netrc";
}

NetrcCredentials ReadNetrc(const std::string& path, std::string_view host,
                           std::string_view user) {
  if (path.empty()) return NetrcCredentials{};
  // Without waiting, so that a FIFO named as the file cannot stall the run.
  File file;
  FileResult opened = file.OpenForReading(path, true);
  if (opened.error == ENOENT || opened.error == ENOTDIR) {
    return NetrcCredentials{};
  }
  if (!opened.Ok())
    return Refusal("cannot open " + path + ": " + opened.Text());
  FileFacts facts;
  if (FileResult known = file.Facts(facts); !known.Ok()) {
    return Refusal("cannot read " + path + ": " + known.Text());
  }
  // A device such as /dev/null, named to turn the lookup off, holds no
  // entries.
  if (facts.characterDevice) return NetrcCredentials{};
  if (!facts.regular) return Refusal(path + " is not a regular file");
  std::string readers = GroupAndOthers(facts.groupReads, facts.othersRead);
  if (!readers.empty()) {
    return Refusal(path + " is readable by " + readers + "; chmod 600 it");
  }
  // Whoever may write the file may choose which server gets the password.
  std::string writers = GroupAndOthers(facts.groupWrites, facts.othersWrite);
  if (!writers.empty()) {
    return Refusal(path + " is writable by " + writers + "; chmod 600 it");
  }
  WipedText text;
  FileResult failure;
  ReadResult result =
      ReadAll(file, static_cast<size_t>(facts.size), text, failure);
  if (result == ReadResult::Failed) {
    return Refusal("cannot read " + path + ": " + failure.Text());
  }
  if (result == ReadResult::TooLarge) {
    return Refusal(path + " is over 1 MiB, too large for a netrc file");
  }
  NetrcCredentials found = FindInNetrc(text.bytes, host, user);
  if (found.outcome == NetrcOutcome::Refused) {
    found.reason = path + ": " + found.reason;
  }
  return found;
}
