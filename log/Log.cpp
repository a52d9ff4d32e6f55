#include "log/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ProgDir.h"

// Defined together so that LogFilePath is constructed before LastMessage.
std::string LogFilePath = "progdir:error.log";
std::string LastMessage;

void LogMessage(std::string_view message) {
  if (!LogFilePath.empty()) {
    std::string path = ProgDirPath(LogFilePath);
    int fd =
        open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0664);
    if (fd >= 0) {
      // One write per message, so a message is whole in the file even when
      // two runs share the log.
      std::string line(message);
      line += '\n';
      const char* bytes = line.data();
      size_t left = line.size();
      while (left > 0) {
        ssize_t written = write(fd, bytes, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        bytes += written;
        left -= static_cast<size_t>(written);
      }
      close(fd);
    }
  }
  LastMessage.assign(message);
}
