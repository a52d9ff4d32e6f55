#include "log/Log.h"

#include "log/LogOpen.h"
#include "platform/File.h"
#include "platform/ProgDir.h"

// Defined together so that LogFilePath is constructed before LastMessage.
std::string LogFilePath = DefaultLogFilePath;
std::string LastMessage;

void LogMessage(std::string_view message) {
  if (!LogFilePath.empty()) {
    File log;
    if (OpenLog(ProgDirPath(LogFilePath), log) == LogOpen::Opened) {
      // One write per message, so a message is whole in the file even when
      // two runs share the log.
      std::string line(message);
      line += '\n';
      log.WriteAll(line);
    }
  }
  LastMessage.assign(message);
}
