#include "output/OutputPath.h"

#include "nntp/GroupName.h"

namespace {

constexpr char Escape = '%';
constexpr char GroupLetter = 'g';

// `outputFile` with its escapes replaced.
std::string Expanded(std::string_view outputFile, std::string_view group) {
  std::string path;
  for (size_t at = 0; at < outputFile.size(); ++at) {
    char next = at + 1 < outputFile.size() ? outputFile[at + 1] : '\0';
    if (outputFile[at] == Escape && next == Escape) {
      path += Escape;
      ++at;
    } else if (outputFile[at] == Escape && next == GroupLetter) {
      path += group;
      ++at;
    } else {
      path += outputFile[at];
    }
  }
  return path;
}

}  // namespace

bool NamesGroup(std::string_view outputFile) {
  for (size_t at = 0; at + 1 < outputFile.size(); ++at) {
    if (outputFile[at] != Escape) continue;
    if (outputFile[at + 1] == GroupLetter) return true;
    // "%%" is one character of the name; what follows it starts afresh.
    if (outputFile[at + 1] == Escape) ++at;
  }
  return false;
}

bool GroupPath(std::string_view outputFile, std::string_view group,
               std::string& path) {
  path.clear();
  if (NamesGroup(outputFile) && !GroupNameIsSafe(group)) return false;
  path = Expanded(outputFile, group);
  return true;
}
