#pragma once

#include <cstddef>
#include <string>

#include "platform/File.h"

// What the sources of File share, and no one else includes.

// The bytes File reads at a time.
constexpr size_t ReadChunkSize = 65536;

// The system's error of the call that just failed.
FileResult Failure();
// Opens `path` close-on-exec with `flags`; a file it creates gets mode 0664
// less the umask. `fd` is set only on success.
FileResult OpenPath(int& fd, const std::string& path, int flags);
// NotRegularFile for an open FIFO, device or directory.
FileResult RegularOnly(int fd);
