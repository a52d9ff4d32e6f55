#include "log/LogPlace.h"

#include "log/Log.h"
#include "platform/File.h"
#include "platform/ProgDir.h"
#include "platform/StateDir.h"

namespace {

constexpr char LogName[] = "error.log";
constexpr unsigned PrivateDirectoryMode = 0700;

bool Appendable(const std::string& path) {
  File log;
  return log.OpenForAppending(ProgDirPath(path)).Ok();
}

}  // namespace

std::string ChooseLogFile(const char* given) {
  if (given != nullptr) return given;
  if (Appendable(DefaultLogFilePath)) return DefaultLogFilePath;
  std::string directory = UserStateDirectory();
  if (!directory.empty() &&
      MakeDirectory(directory, PrivateDirectoryMode, /*makeParents=*/true)
          .Ok()) {
    std::string fallback = directory + "/" + LogName;
    if (Appendable(fallback)) return fallback;
  }
  return DefaultLogFilePath;
}
