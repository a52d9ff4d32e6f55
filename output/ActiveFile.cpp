#include "output/ActiveFile.h"

#include <vector>

#include "nntp/GroupName.h"
#include "nntp/LineFields.h"
#include "output/LineFile.h"

namespace {

constexpr size_t ActiveFieldCount = 4;
// The flag of a group that takes postings.
constexpr std::string_view PostingFlag = "y";
constexpr std::string_view Kind = "active";

}  // namespace

Outcome ActiveFile::Read(const std::string& activePath) {
  path = activePath;
  groups.clear();
  std::vector<std::string> lines;
  readFailure = ReadLineFile(Kind, path, lines);
  std::map<std::string, size_t, std::less<>> lineOf;
  for (size_t at = 0; at < lines.size() && readFailure.Ok(); ++at) {
    std::string where = LinePlace(Kind, path, at + 1);
    std::vector<std::string_view> fields = FieldsOf(lines[at], " \t");
    Entry entry{{}, lines[at]};
    if (fields.size() != ActiveFieldCount ||
        !ReadDecimal(fields[1], entry.range.high) ||
        !ReadDecimal(fields[2], entry.range.low)) {
      readFailure = {where + " is not \"group high low flag\""};
    } else if (auto earlier = lineOf.find(fields[0]); earlier != lineOf.end()) {
      readFailure = {where + " repeats the group of line " +
                     std::to_string(earlier->second)};
    } else {
      lineOf.emplace(fields[0], at + 1);
      groups.emplace(fields[0], std::move(entry));
    }
  }
  if (!readFailure.Ok()) groups.clear();
  return readFailure;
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
  std::vector<std::string_view> lines;
  for (const auto& [group, entry] : groups) lines.push_back(entry.line);
  return ReplaceLineFile(Kind, path, lines);
}
