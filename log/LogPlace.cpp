#include "log/LogPlace.h"

#include "log/Log.h"
#include "log/LogOpen.h"
#include "platform/File.h"
#include "platform/ProgDir.h"
#include "platform/StateDir.h"
#include "platform/Terminal.h"

namespace {

constexpr char LogName[] = "error.log";
constexpr unsigned PrivateDirectoryMode = 0700;

LogOpen Open(const std::string& path, int* error = nullptr) {
  File log;
  return OpenLog(ProgDirPath(path), log, error);
}

bool Appendable(const std::string& path) {
  return Open(path) == LogOpen::Opened;
}

// A log that is not a regular file could hold the run up (a FIFO without a
// reader) or take its lines away unseen: the run goes on without one, and
// says so once.
std::string Checked(const std::string& path) {
  if (Open(path) != LogOpen::NotRegular) return path;
  WriteToErrors("ngfetch: the log " + ProgDirPath(path) +
                " is not a regular file; this run is not logged\n");
  return "";
}

// The log the user named: one that is no regular file is passed over as
// above; one that cannot be opened is said once, and the run goes on
// without its lines.
std::string CheckedGiven(const std::string& path) {
  int error = 0;
  LogOpen opened = Open(path, &error);
  if (opened == LogOpen::NotRegular) return Checked(path);
  if (opened == LogOpen::Failed) {
    WriteToErrors("ngfetch: cannot open the log " + ProgDirPath(path) + ": " +
                  FileResult{error}.Text() + "\n");
  }
  return path;
}

}  // namespace

std::string ChooseLogFile(const char* given) {
  if (given != nullptr) return *given == '\0' ? "" : CheckedGiven(given);
  if (Appendable(DefaultLogFilePath)) return DefaultLogFilePath;
  std::string directory = UserStateDirectory();
  if (!directory.empty() &&
      MakeDirectory(directory, PrivateDirectoryMode, /*makeParents=*/true)
          .Ok()) {
    std::string fallback = directory + "/" + LogName;
    if (Appendable(fallback)) return fallback;
  }
  return Checked(DefaultLogFilePath);
}
