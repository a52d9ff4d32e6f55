#include "platform/ProgDir.h"

#include <unistd.h>

#include <climits>

namespace {

constexpr std::string_view ProgDirPrefix = "progdir:";

std::string ExecutableDirectory() {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string directory(path, static_cast<size_t>(length));
  size_t slash = directory.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  directory.resize(slash);
  return directory;
}

}  // namespace

std::string ProgDirPath(std::string_view path) {
  if (path.substr(0, ProgDirPrefix.size()) != ProgDirPrefix) {
    return std::string(path);
  }
  std::string resolved = ExecutableDirectory();
  if (resolved.back() != '/') resolved += '/';
  resolved += path.substr(ProgDirPrefix.size());
  return resolved;
}
