#include "state/StateFile.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <utility>

#include "article/AsciiCase.h"

namespace {

constexpr std::string_view HeaderComment =
    "# ngfetch state: SERVER PORT GROUP NUMBER, the highest article fetched";
constexpr std::string_view LockSuffix = ".lock";

bool IsMarkOf(const StateLine& line, std::string_view server, uint16_t port,
              std::string_view group) {
  return line.kind == StateLine::Kind::Mark && line.port == port &&
         line.group == group && SameIgnoringCase(line.server, server);
}

bool IsPendingOf(const StateLine& line, std::string_view outputPath) {
  return line.kind == StateLine::Kind::Pending && line.path == outputPath;
}

// The first line in `lines` that `match` picks, or null.
template <typename Lines, typename Match>
auto Find(Lines& lines, Match match) -> decltype(&lines.front()) {
  auto found = std::find_if(lines.begin(), lines.end(), match);
  return found == lines.end() ? nullptr : &*found;
}

// The earlier line that `line` names again, and what they share; none for
// a comment or blank line.
template <typename Lines>
auto FindRepeated(Lines& lines, const StateLine& line, std::string& shared) {
  if (line.kind == StateLine::Kind::Mark) {
    shared = "server, port and group";
    return Find(lines, [&](const StateLine& seen) {
      return IsMarkOf(seen, line.server, line.port, line.group);
    });
  }
  shared = "output path";
  return Find(lines, [&](const StateLine& seen) {
    return line.kind == StateLine::Kind::Pending &&
           IsPendingOf(seen, line.path);
  });
}

template <typename Lines>
auto FindMark(Lines& lines, std::string_view server, uint16_t port,
              std::string_view group) {
  return Find(lines, [&](const StateLine& line) {
    return IsMarkOf(line, server, port, group);
  });
}

template <typename Lines>
auto FindPending(Lines& lines, std::string_view outputPath) {
  return Find(lines, [&](const StateLine& line) {
    return IsPendingOf(line, outputPath);
  });
}

std::string Refusal(std::string_view what, std::string_view name,
                    const std::string& path, std::string_view why) {
  return "cannot keep " + std::string(what) + ' ' + QuotedForMessage(name) +
         " in state file " + path + ": " + std::string(why);
}

}  // namespace

Outcome StateFile::Open(const std::string& statePath, unsigned waitSeconds) {
  path = statePath;
  target = path;
  mode = -1;
  loaded = false;
  lines.clear();
  if (IsSymbolicLink(path)) {
    std::string resolved = ResolvedPath(path);
    if (!resolved.empty()) target = resolved;
  }
  // Not even a lock is made beside a device or a FIFO named as the state.
  FileFacts facts;
  if (FactsOf(target, facts).Ok() && !facts.regular) {
    FileResult wrong{facts.directory ? EISDIR : NotRegularFile};
    return {"cannot read state file " + path + ": " + wrong.Text()};
  }
  std::string lockPath = target + std::string(LockSuffix);
  FileResult locked = lock.LockExclusive(lockPath, waitSeconds);
  if (locked.error == LockTimedOut) {
    return {"cannot lock " + lockPath + " within " +
            std::to_string(waitSeconds) + " s: another run holds it"};
  }
  if (!locked.Ok()) return {"cannot lock " + lockPath + ": " + locked.Text()};
  // With the lock held no other run is saving, so a temporary file beside
  // the state is what a killed save left.
  RemoveTemporariesBeside(target);
  return Read();
}

Outcome StateFile::Read() {
  File file;
  FileResult opened = file.OpenForReading(target, /*noWait=*/true);
  if (opened.error == ENOENT) {
    loaded = true;
    Outcome created = Save();
    loaded = created.Ok();
    return created;
  }
  FileFacts facts;
  if (opened.Ok()) opened = file.Facts(facts);
  if (opened.Ok() && !facts.regular) {
    opened = {facts.directory ? EISDIR : NotRegularFile};
  }
  if (opened.Ok()) mode = static_cast<int>(facts.mode);
  std::string text;
  FileResult read = opened.Ok() ? file.ReadAll(text) : opened;
  if (!read.Ok()) {
    return {"cannot read state file " + path + ": " + read.Text()};
  }
  Outcome parsed = Parse(text);
  if (!parsed.Ok()) {
    lines.clear();
    return parsed;
  }
  loaded = true;
  return {};
}

Outcome StateFile::Parse(std::string_view text) {
  size_t number = 0;
  while (!text.empty()) {
    ++number;
    size_t end = std::min(text.find('\n'), text.size());
    std::string_view content = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    StateLine line;
    std::string wrong = ParseStateLine(content, line);
    std::string where =
        "state file " + path + ": line " + std::to_string(number) + ": ";
    if (!wrong.empty()) {
      return {where + wrong + ": " + QuotedForMessage(content)};
    }
    std::string shared;
    const StateLine* first = FindRepeated(lines, line, shared);
    if (first != nullptr) {
      // Every line is held, comments too, so a line's place is its number.
      size_t firstNumber = static_cast<size_t>(first - lines.data()) + 1;
      return {where + "repeats the " + shared + " of line " +
              std::to_string(firstNumber) + ": " + QuotedForMessage(content)};
    }
    lines.push_back(std::move(line));
  }
  return {};
}

std::optional<uint64_t> StateFile::Mark(std::string_view server, uint16_t port,
                                        std::string_view group) const {
  const StateLine* line = FindMark(lines, server, port, group);
  if (line == nullptr) return std::nullopt;
  return line->number;
}

Outcome StateFile::SetMark(std::string_view server, uint16_t port,
                           std::string_view group, uint64_t number) {
  if (!IsWritableServer(server)) {
    return {Refusal("server", server, path,
                    "a host name must not be empty, hold blanks or control "
                    "bytes, or be the word pending")};
  }
  if (!IsWritableGroup(group)) {
    return {Refusal("group", group, path,
                    "a group name must not be empty or hold blanks or "
                    "control bytes")};
  }
  if (port == 0) return {Refusal("port", "0", path, "a port is 1 to 65535")};
  StateLine* line = FindMark(lines, server, port, group);
  if (line == nullptr) {
    lines.push_back(MarkLine(server, port, group, number));
  } else {
    *line = MarkLine(line->server, port, group, number);
  }
  return {};
}

const StateLine* StateFile::FindPending(std::string_view outputPath) const {
  return ::FindPending(lines, outputPath);
}

Outcome StateFile::SetMarks(const std::vector<StateLine>& marks) {
  for (const StateLine& mark : marks) {
    Outcome set = SetMark(mark.server, mark.port, mark.group, mark.number);
    if (!set.Ok()) return set;
  }
  return {};
}

std::vector<StateLine> StateFile::PendingLines() const {
  std::vector<StateLine> pending;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(pending),
               [](const StateLine& line) {
                 return line.kind == StateLine::Kind::Pending;
               });
  return pending;
}

std::optional<uint64_t> StateFile::Pending(std::string_view outputPath) const {
  const StateLine* line = FindPending(outputPath);
  if (line == nullptr) return std::nullopt;
  return line->length;
}

Outcome StateFile::SetPending(std::string_view outputPath, uint64_t length,
                              const std::optional<OutputIdentity>& identity) {
  if (!IsWritablePath(outputPath)) {
    return {Refusal("output path", outputPath, path,
                    "a path must not be empty, start with a blank or hold "
                    "control bytes")};
  }
  StateLine* line = ::FindPending(lines, outputPath);
  if (line == nullptr) {
    lines.push_back(PendingLine(length, outputPath, identity));
  } else {
    *line = PendingLine(length, outputPath, identity);
  }
  return {};
}

void StateFile::ClearPending(std::string_view outputPath) {
  std::erase_if(lines, [&](const StateLine& line) {
    return IsPendingOf(line, outputPath);
  });
}

std::string StateFile::Text() const {
  std::string text;
  if (lines.empty() || lines.front().text != HeaderComment) {
    text.append(HeaderComment);
    text += '\n';
  }
  for (const StateLine& line : lines) {
    text += line.text;
    text += '\n';
  }
  return text;
}

Outcome StateFile::Save() {
  if (!loaded)
    return {"state file " + path + " was not read; it is left as it is"};
  FileResult result = ReplaceFile(target, Text(), mode);
  if (result.Ok()) result = SyncDirectory(DirectoryOf(target));
  if (!result.Ok()) {
    return {"cannot save state file " + path + ": " + result.Text()};
  }
  return {};
}
