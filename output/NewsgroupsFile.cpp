#include "output/NewsgroupsFile.h"

#include <algorithm>
#include <cerrno>

#include "nntp/GroupName.h"
#include "platform/File.h"

namespace {

std::string_view GroupOf(std::string_view line) {
  return line.substr(0, line.find_first_of(" \t"));
}

bool IsControl(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

}  // namespace

Outcome NewsgroupsFile::Read(const std::string& newsgroupsPath) {
  path = newsgroupsPath;
  lines.clear();
  readFailure = {};
  std::string bytes;
  FileResult read = ReadFileNoLink(path, bytes);
  if (read.error == ENOENT) return {};
  if (!read.Ok()) {
    readFailure = {"cannot read newsgroups file " + path + ": " + read.Text()};
    return readFailure;
  }
  std::string_view rest = bytes;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    lines.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  return {};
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
  lines.erase(std::remove_if(first + 1, lines.end(),
                             [&](const auto& old) {
                               return GroupOf(old) == group;
                             }),
              lines.end());
  return true;
}

Outcome NewsgroupsFile::Write() const {
  if (!readFailure.Ok()) return readFailure;
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += line;
    bytes += '\n';
  }
  FileResult written = ReplaceFile(path, bytes);
  if (!written.Ok()) {
    return {"cannot write newsgroups file " + path + ": " + written.Text()};
  }
  return {};
}
