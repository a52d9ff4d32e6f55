#include "log/LogOpen.h"

#include <cerrno>

LogOpen OpenLog(const std::string& path, File& log, int* error) {
  FileResult opened = log.OpenForAppendingNoWait(path);
  // A FIFO that no reader holds open, or a directory.
  if (opened.error == ENXIO || opened.error == EISDIR) {
    return LogOpen::NotRegular;
  }
  if (!opened.Ok()) {
    if (error != nullptr) *error = opened.error;
    return LogOpen::Failed;
  }
  FileFacts facts;
  if (log.Facts(facts).Ok() && (facts.regular || facts.characterDevice)) {
    return LogOpen::Opened;
  }
  log.Close();
  return LogOpen::NotRegular;
}
