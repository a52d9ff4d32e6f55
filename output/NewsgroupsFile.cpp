#include "output/NewsgroupsFile.h"

#include <algorithm>

#include "nntp/GroupName.h"
#include "output/LineFile.h"

namespace {

constexpr std::string_view Kind = "newsgroups";

std::string_view GroupOf(std::string_view line) {
  return line.substr(0, line.find_first_of(" \t"));
}

bool IsControl(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

}  // namespace

Outcome NewsgroupsFile::Read(const std::string& newsgroupsPath) {
  path = newsgroupsPath;
  readFailure = ReadLineFile(Kind, path, lines);
  return readFailure;
}

bool NewsgroupsFile::Set(std::string_view group, std::string_view description) {
  if (!GroupNameIsSafe(group) || group.find(' ') != std::string_view::npos) {
    return false;
  }
  std::string line = std::string(group) + '\t';
  for (char c : description) line += IsControl(c) ? ' ' : c;
  auto first = std::find_if(lines.begin(), lines.end(), [&](const auto& old) {
    return GroupOf(old) == group;
  });
  if (first == lines.end()) {
    lines.push_back(std::move(line));
    return true;
  }
  *first = std::move(line);
  lines.erase(
      std::remove_if(first + 1, lines.end(),
                     [&](const auto& old) { return GroupOf(old) == group; }),
      lines.end());
  return true;
}

Outcome NewsgroupsFile::Write() const {
  if (!readFailure.Ok()) return readFailure;
  return ReplaceLineFile(Kind, path, {lines.begin(), lines.end()});
}
