#include "output/OverviewFile.h"

#include <string_view>

#include "nntp/LineFields.h"
#include "output/LineFile.h"
#include "platform/File.h"

namespace {

constexpr std::string_view Kind = "overview";

// The article number before the line's first TAB, or 0 when there is none.
uint64_t LineNumber(std::string_view line) {
  size_t tab = line.find('\t');
  if (tab == std::string_view::npos) return 0;
  uint64_t number = 0;
  if (!ReadDecimal(line.substr(0, tab), number)) return 0;
  return number;
}

}  // namespace

Outcome OverviewFile::Read(const std::string& overviewPath) {
  path = overviewPath;
  lines.clear();
  std::vector<std::string> read;
  readFailure = ReadLineFile(Kind, path, read);
  std::map<uint64_t, size_t> lineOf;
  for (size_t at = 0; at < read.size() && readFailure.Ok(); ++at) {
    std::string where = LinePlace(Kind, path, at + 1);
    uint64_t number = LineNumber(read[at]);
    if (number == 0) {
      readFailure = {where +
                     " does not start with an article number and a TAB"};
    } else if (lineOf.contains(number)) {
      readFailure = {where + " repeats article " + std::to_string(number) +
                     " of line " + std::to_string(lineOf[number])};
    } else {
      lineOf[number] = at + 1;
      lines[number] = std::move(read[at]);
    }
  }
  if (!readFailure.Ok()) lines.clear();
  return readFailure;
}

void OverviewFile::Set(uint64_t number, std::string line) {
  lines[number] = std::move(line);
}

void OverviewFile::Remove(uint64_t number) { lines.erase(number); }

std::vector<uint64_t> OverviewFile::Numbers() const {
  std::vector<uint64_t> numbers;
  numbers.reserve(lines.size());
  for (const auto& [number, line] : lines) numbers.push_back(number);
  return numbers;
}

size_t OverviewFile::DropMissing(const std::string& directory) {
  size_t dropped = 0;
  for (auto at = lines.begin(); at != lines.end();) {
    EntryFacts facts;
    FileResult looked =
        LookAtEntry(directory + '/' + std::to_string(at->first), facts);
    if (looked.Ok() && facts.regular) {
      ++at;
      continue;
    }
    at = lines.erase(at);
    ++dropped;
  }
  return dropped;
}

Outcome OverviewFile::Write() const {
  if (!readFailure.Ok()) return readFailure;
  std::vector<std::string_view> ordered;
  ordered.reserve(lines.size());
  for (const auto& [number, line] : lines) ordered.push_back(line);
  return ReplaceLineFile(Kind, path, ordered);
}
