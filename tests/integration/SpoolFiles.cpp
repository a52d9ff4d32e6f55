#include "tests/integration/SpoolFiles.h"

#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <system_error>

#include "tests/support/Bytes.h"

std::string GroupPath(std::string group) {
  for (char& c : group)
    if (c == '.') c = '/';
  return group;
}

std::vector<std::string> TabFields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream parts(line);
  std::string field;
  while (std::getline(parts, field, '\t')) fields.push_back(field);
  return fields;
}

GroupFiles ReadGroup(const std::string& directory) {
  GroupFiles files;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(directory, error)) {
    std::string name = entry.path().filename();
    if (name.starts_with(".")) continue;
    files.articles[name] = ReadFileBytes(entry.path()).value_or("(missing)");
  }
  std::istringstream lines(
      ReadFileBytes(directory + "/.overview").value_or(""));
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields = TabFields(line);
    if (!fields.empty()) files.overview[fields[0]] = fields;
  }
  return files;
}

std::string ActiveLine(const std::string& path, const std::string& group) {
  std::istringstream lines(ReadFileBytes(path).value_or(""));
  std::string line;
  while (std::getline(lines, line))
    if (line.starts_with(group + " ")) return line;
  return "(none)";
}

FileStamp StampOf(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return {};
  return {info.st_ino,
          static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 +
              info.st_mtim.tv_nsec,
          info.st_size, info.st_nlink};
}

std::map<std::string, FileStamp> StampsBelow(const std::string& directory) {
  std::map<std::string, FileStamp> stamps;
  std::error_code error;
  for (auto entry =
           std::filesystem::recursive_directory_iterator(directory, error);
       !error && entry != std::filesystem::recursive_directory_iterator();
       entry.increment(error)) {
    if (!entry->is_regular_file(error) || entry->is_symlink(error)) continue;
    std::string path = entry->path().string();
    stamps[path.substr(directory.size() + 1)] = StampOf(path);
  }
  return stamps;
}

std::string HeaderValue(const std::string& text, const std::string& name) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line) && !line.empty()) {
    if (line.size() > name.size() + 1 && line.starts_with(name + ": ")) {
      return line.substr(name.size() + 2);
    }
  }
  return "";
}
