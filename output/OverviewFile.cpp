#include "output/OverviewFile.h"

#include <cerrno>
#include <string_view>

#include "nntp/LineFields.h"
#include "platform/File.h"

namespace {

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
  readFailure = {};
  std::string bytes;
  FileResult read = ReadFileNoLink(path, bytes);
  if (read.error == ENOENT) return {};
  if (!read.Ok()) {
    readFailure = {"cannot read overview file " + path + ": " + read.Text()};
    return readFailure;
  }
  std::map<uint64_t, size_t> lineOf;
  std::string_view rest = bytes;
  for (size_t lineNumber = 1; !rest.empty(); ++lineNumber) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    std::string where =
        "overview file " + path + ": line " + std::to_string(lineNumber);
    uint64_t number = LineNumber(line);
    if (number == 0) {
      readFailure = {where + " does not start with an article number and a TAB"};
    } else if (lineOf.contains(number)) {
      readFailure = {where + " repeats article " + std::to_string(number) +
                     " of line " + std::to_string(lineOf[number])};
    }
    if (!readFailure.Ok()) {
      lines.clear();
      return readFailure;
    }
    lineOf[number] = lineNumber;
    lines[number] = std::string(line);
  }
  return {};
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
  std::string bytes;
  for (const auto& [number, line] : lines) {
    bytes += line;
    bytes += '\n';
  }
  FileResult written = ReplaceFile(path, bytes);
  if (!written.Ok()) {
    return {"cannot write overview file " + path + ": " + written.Text()};
  }
  return {};
}
