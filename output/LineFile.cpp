#include "output/LineFile.h"

#include <cerrno>

#include "platform/File.h"

Outcome ReadLineFile(std::string_view kind, const std::string& path,
                     std::vector<std::string>& lines) {
  lines.clear();
  std::string bytes;
  FileResult read = ReadFileNoLink(path, bytes);
  if (read.error == ENOENT) return {};
  if (!read.Ok()) {
    return {"cannot read " + std::string(kind) + " file " + path + ": " +
            read.Text()};
  }
  std::string_view rest = bytes;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    lines.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  return {};
}

Outcome ReplaceLineFile(std::string_view kind, const std::string& path,
                        const std::vector<std::string_view>& lines) {
  std::string bytes;
  for (std::string_view line : lines) {
    bytes += line;
    bytes += '\n';
  }
  FileResult written = ReplaceFile(path, bytes);
  if (!written.Ok()) {
    return {"cannot write " + std::string(kind) + " file " + path + ": " +
            written.Text()};
  }
  return {};
}

std::string LinePlace(std::string_view kind, const std::string& path,
                      size_t lineNumber) {
  return std::string(kind) + " file " + path + ": line " +
         std::to_string(lineNumber);
}
