#pragma once

#include <string>

#include "platform/File.h"

// What opening a log for appending came to.
enum class LogOpen {
  Opened,
  // A FIFO, a socket, a directory or a block device: nothing for a log that
  // must never make a run wait.
  NotRegular,
  Failed,  // the file cannot be opened (a missing directory, no right)
};

// Opens the log at `path` (a file system path, "progdir:" resolved) for
// appending, without ever waiting for a FIFO's reader. Only a regular file
// or a character device (/dev/null, a terminal) is a log; `log` is left
// closed otherwise.
// `error`, when not null, receives the errno of an open that Failed.
LogOpen OpenLog(const std::string& path, File& log, int* error = nullptr);
