#include "output/OutgoingQueue.h"

#include <algorithm>
#include <cerrno>

#include "article/AsciiCase.h"
#include "platform/File.h"

namespace {

constexpr std::string_view MessageIdName = "Message-ID";
// Names tried in the rejects directory before giving up.
constexpr int RejectNameTries = 1000;

// The header part of `text`: everything before its first empty line.
std::string_view HeaderOf(std::string_view text, size_t& end) {
  for (size_t at = 0; at < text.size();) {
    size_t lineEnd = text.find('\n', at);
    if (lineEnd == std::string_view::npos) break;
    std::string_view line = text.substr(at, lineEnd - at);
    if (line.empty() || line == "\r") {
      end = at;
      return text.substr(0, at);
    }
    at = lineEnd + 1;
  }
  end = text.size();
  return text;
}

}  // namespace

Outcome OutgoingQueue::List(std::vector<OutgoingPosting>& postings) const {
  postings.clear();
  std::vector<std::string> names;
  FileResult listed = ListDirectory(directory, names);
  if (listed.error == ENOENT) return {};
  if (!listed.Ok()) {
    return {"cannot read directory " + directory + ": " + listed.Text()};
  }
  for (std::string& name : names) {
    EntryFacts facts;
    if (name.starts_with('.')) continue;
    if (!LookAtEntry(directory + '/' + name, facts).Ok() || !facts.regular) {
      continue;
    }
    postings.push_back({std::move(name), facts.modified});
  }
  std::sort(postings.begin(), postings.end(),
            [](const OutgoingPosting& a, const OutgoingPosting& b) {
              if (a.modified != b.modified) return a.modified < b.modified;
              return a.name < b.name;
            });
  return {};
}

Outcome OutgoingQueue::Read(const OutgoingPosting& posting,
                            std::string& text) const {
  FileResult read = ReadFileNoLink(PathOf(posting), text);
  if (!read.Ok()) {
    return {"cannot read posting " + PathOf(posting) + ": " + read.Text()};
  }
  return {};
}

Outcome OutgoingQueue::Rewrite(const OutgoingPosting& posting,
                               std::string_view text) const {
  FileResult written = ReplaceFile(PathOf(posting), text);
  if (written.Ok())
    written = SetModifiedTime(PathOf(posting), posting.modified);
  if (!written.Ok()) {
    return {"cannot write posting " + PathOf(posting) + ": " + written.Text()};
  }
  return {};
}

Outcome OutgoingQueue::Remove(const OutgoingPosting& posting) const {
  FileResult removed = RemoveFile(PathOf(posting));
  if (!removed.Ok()) {
    return {"cannot remove posting " + PathOf(posting) + ": " + removed.Text()};
  }
  return {};
}

Outcome OutgoingQueue::Reject(const OutgoingPosting& posting,
                              std::string& movedTo) const {
  movedTo.clear();
  FileResult moved;
  for (int attempt = 0; attempt < RejectNameTries; ++attempt) {
    std::string target = rejects + '/' + posting.name;
    if (attempt > 0) target += '.' + std::to_string(attempt);
    moved = RenameWithoutReplacing(PathOf(posting), target);
    if (moved.Ok()) movedTo = target;
    if (moved.error != EEXIST) break;
  }
  if (!moved.Ok()) {
    return {"cannot move posting " + PathOf(posting) + " to " + rejects + ": " +
            moved.Text()};
  }
  return {};
}

bool HasMessageId(std::string_view text) {
  size_t end = 0;
  std::string_view header = HeaderOf(text, end);
  for (size_t at = 0; at < header.size();) {
    size_t lineEnd = header.find('\n', at);
    std::string_view line = header.substr(at, lineEnd - at);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos &&
        SameIgnoringCase(line.substr(0, colon), MessageIdName)) {
      return true;
    }
    if (lineEnd == std::string_view::npos) break;
    at = lineEnd + 1;
  }
  return false;
}

std::string WithMessageId(std::string_view text, std::string_view messageId) {
  size_t firstEnd = text.find('\n');
  bool crLf = firstEnd != std::string_view::npos && firstEnd > 0 &&
              text[firstEnd - 1] == '\r';
  std::string_view lineEnd = crLf ? "\r\n" : "\n";
  size_t end = 0;
  HeaderOf(text, end);
  std::string result(text.substr(0, end));
  // A header that runs to the end of a text without a last line end.
  if (!result.empty() && result.back() != '\n') result += lineEnd;
  result += MessageIdName;
  result += ": ";
  result += messageId;
  result += lineEnd;
  result += text.substr(end);
  return result;
}

std::string PostingWireText(std::string_view text) {
  std::string wire;
  wire.reserve(text.size() + text.size() / 32 + 2);
  for (size_t at = 0; at < text.size(); ++at) {
    bool lineStart = at == 0 || text[at - 1] == '\n';
    if (lineStart && text.substr(at).starts_with("..")) ++at;
    if (text[at] == '\n' && (at == 0 || text[at - 1] != '\r')) wire += '\r';
    wire += text[at];
  }
  if (!wire.empty() && !wire.ends_with("\r\n")) {
    if (wire.back() == '\r') {
      wire += '\n';
    } else {
      wire += "\r\n";
    }
  }
  return wire;
}

std::string PosterLocalPart(std::string_view text) {
  // The header ends at its first empty line.
  size_t end = text.find("\n\n");
  if (size_t crlf = text.find("\r\n\r\n"); crlf < end) end = crlf;
  std::string_view header = text.substr(0, end);
  std::string_view from;
  for (size_t at = 0; at < header.size();) {
    size_t next = header.find('\n', at);
    std::string_view line = header.substr(at, next - at);
    if (line.size() >= 5 && SameIgnoringCase(line.substr(0, 5), "from:")) {
      from = line.substr(5);
      break;
    }
    if (next == std::string_view::npos) break;
    at = next + 1;
  }
  std::string_view address;
  if (size_t open = from.find('<'); open != std::string_view::npos) {
    address = from.substr(open + 1, from.find('>', open) - open - 1);
  } else if (size_t at = from.find('@'); at != std::string_view::npos) {
    size_t start = from.find_last_of(" \t", at);
    start = start == std::string_view::npos ? 0 : start + 1;
    address = from.substr(start, from.find_first_of(" \t\r", at) - start);
  }
  address = address.substr(0, address.find('@'));
  // What may stand in a Message-ID's local part, dots not at its ends.
  constexpr std::string_view Allowed =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
      "!#$%&'*+-/=?^_`{|}~.";
  std::string local;
  for (char c : address) {
    if (Allowed.find(c) != std::string_view::npos) local += c;
  }
  while (!local.empty() && local.front() == '.') local.erase(0, 1);
  while (!local.empty() && local.back() == '.') local.pop_back();
  return local;
}
