#include "output/ActiveFile.h"

#include <cerrno>
#include <vector>

#include "nntp/GroupName.h"
#include "nntp/LineFields.h"
#include "platform/File.h"

namespace {

constexpr size_t ActiveFieldCount = 4;
// The flag of a group that takes postings.
constexpr std::string_view PostingFlag = "y";

}  // namespace

Outcome ActiveFile::Read(const std::string& activePath) {
  path = activePath;
  groups.clear();
  readFailure = {};
  std::string bytes;
  FileResult read = ReadFileNoLink(path, bytes);
  if (read.error == ENOENT) return {};
  if (!read.Ok()) {
    readFailure = {"cannot read active file " + path + ": " + read.Text()};
    return readFailure;
  }
  std::map<std::string, size_t, std::less<>> lineOf;
  std::string_view rest = bytes;
  for (size_t lineNumber = 1; !rest.empty(); ++lineNumber) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    std::string where =
        "active file " + path + ": line " + std::to_string(lineNumber);
    std::vector<std::string_view> fields = FieldsOf(line, " \t");
    Entry entry{{}, std::string(line)};
    if (fields.size() != ActiveFieldCount ||
        !ReadDecimal(fields[1], entry.range.high) ||
        !ReadDecimal(fields[2], entry.range.low)) {
      readFailure = {where + " is not \"group high low flag\""};
    } else if (auto earlier = lineOf.find(fields[0]); earlier != lineOf.end()) {
      readFailure = {where + " repeats the group of line " +
                     std::to_string(earlier->second)};
    }
    if (!readFailure.Ok()) {
      groups.clear();
      return readFailure;
    }
    lineOf.emplace(fields[0], lineNumber);
    groups.emplace(fields[0], std::move(entry));
  }
  return {};
}

std::optional<ActiveRange> ActiveFile::Find(std::string_view group) const {
  auto found = groups.find(group);
  if (found == groups.end()) return std::nullopt;
  return found->second.range;
}

bool ActiveFile::Set(std::string_view group, ActiveRange range) {
  if (!GroupNameIsSafe(group) || group.find(' ') != std::string_view::npos) {
    return false;
  }
  std::string line = std::string(group) + ' ' + std::to_string(range.high) +
                     ' ' + std::to_string(range.low) + ' ' +
                     std::string(PostingFlag);
  groups.insert_or_assign(std::string(group), Entry{range, std::move(line)});
  return true;
}

Outcome ActiveFile::Write() const {
  if (!readFailure.Ok()) return readFailure;
  std::string bytes;
  for (const auto& [group, entry] : groups) {
    bytes += entry.line;
    bytes += '\n';
  }
  FileResult written = ReplaceFile(path, bytes);
  if (!written.Ok()) {
    return {"cannot write active file " + path + ": " + written.Text()};
  }
  return {};
}
