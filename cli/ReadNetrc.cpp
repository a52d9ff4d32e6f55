// Finding and reading the netrc file.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Netrc.h"

namespace {

// Larger than any list of news servers; a file this big is not a netrc.
constexpr size_t MaxNetrcBytes = 1 << 20;

// Closes the descriptor at the end of its scope.
struct OpenFile {
  explicit OpenFile(int openedFd) : fd(openedFd) {}
  ~OpenFile() {
    if (fd >= 0) close(fd);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd;
};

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

// Who besides the owner may read a file of `mode`; empty for nobody.
std::string OtherReaders(mode_t mode) {
  bool group = (mode & S_IRGRP) != 0;
  bool others = (mode & S_IROTH) != 0;
  if (group && others) return "its group and others";
  if (group) return "its group";
  if (others) return "others";
  return "";
}

enum class ReadResult { Whole, TooLarge, Failed };

// Reads the whole file into `text`. The buffer is sized from `sizeHint` and,
// should the file have grown since, moved to a larger one by hand so that no
// copy of the text is left behind unwiped. Failed leaves errno set.
ReadResult ReadAll(int fd, size_t sizeHint, WipedText& text) {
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
    ssize_t got = read(fd, bytes.data() + used, bytes.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ReadResult::Failed;
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  if (used > MaxNetrcBytes) return ReadResult::TooLarge;
  // Shrinking keeps the buffer; the bytes behind are wiped with it.
  bytes.resize(used);
  return ReadResult::Whole;
}

std::string PasswdHome() {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> space(suggested > 0 ? static_cast<size_t>(suggested)
                                        : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, space.data(), space.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr) {
    return "";
  }
  return found->pw_dir;
}

}  // namespace

std::string NetrcPath() {
  const char* named = std::getenv("NETRC");
  if (named != nullptr && *named != '\0') return named;
  const char* home = std::getenv("HOME");
  std::string directory =
      home != nullptr && *home != '\0' ? home : PasswdHome();
  if (directory.empty()) return "";
  if (directory.back() != '/') directory += '/';
  return directory + ".netrc";
}

NetrcCredentials ReadNetrc(const std::string& path, std::string_view host,
                           std::string_view user) {
  if (path.empty()) return NetrcCredentials{};
  // Non-blocking, so that a FIFO named as the file cannot stall the run.
  OpenFile file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return NetrcCredentials{};
    return Refusal("cannot open " + path + ": " + std::strerror(errno));
  }
  struct stat status {};
  if (fstat(file.fd, &status) != 0) {
    return Refusal("cannot read " + path + ": " + std::strerror(errno));
  }
  // A device such as /dev/null, named to turn the lookup off, holds no
  // entries.
  if (S_ISCHR(status.st_mode)) return NetrcCredentials{};
  if (!S_ISREG(status.st_mode)) {
    return Refusal(path + " is not a regular file");
  }
  std::string readers = OtherReaders(status.st_mode);
  if (!readers.empty()) {
    return Refusal(path + " is readable by " + readers + "; chmod 600 it");
  }
  WipedText text;
  ReadResult result =
      ReadAll(file.fd, static_cast<size_t>(status.st_size), text);
  if (result == ReadResult::Failed) {
    return Refusal("cannot read " + path + ": " + std::strerror(errno));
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
