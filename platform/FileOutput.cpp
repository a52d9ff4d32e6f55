// The output's opens and writes that wait for a reader: a FIFO or a pipe.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/Break.h"
#include "platform/File.h"
#include "platform/FileCalls.h"
#include "platform/TestHookState.h"
#include "platform/Waiting.h"

namespace {

// How long a writer waiting for a FIFO's reader rests between two opens.
constexpr int64_t ReaderRetryMilliseconds = 10;

bool IsFifo(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

}  // namespace

FileResult File::OpenForOutput(const std::string& path, bool append,
                               int64_t milliseconds) {
  Close();
  // A file to be rewritten is emptied after the open, and only when it holds
  // bytes: emptying an empty file costs the same as emptying a full one on
  // some file systems (ext4 writes the new bytes out at the close, taking
  // the file for one replaced in place).
  const int flags = O_WRONLY | O_CREAT | O_NONBLOCK | (append ? O_APPEND : 0);
  int64_t deadline =
      milliseconds < 0 ? -1 : MonotonicMilliseconds() + milliseconds;
  for (;;) {
    FileResult opened = OpenPath(fd, path, flags);
    if (opened.Ok()) break;
    // A FIFO without a reader refuses a non-blocking writer with ENXIO; a
    // blocking open would wait for the reader without any bound.
    if (opened.error != ENXIO || !IsFifo(path)) return opened;
    int64_t left = MillisecondsLeft(deadline);
    if (left == 0) return {NoReaderInTime};
    int64_t step = left < 0 ? ReaderRetryMilliseconds
                            : std::min(left, ReaderRetryMilliseconds);
    // A wait on no descriptor: only the time or a break signal ends it.
    if (WaitForDescriptor(-1, /*forWriting=*/true, step) ==
        WaitResult::Interrupted) {
      return {EINTR};
    }
  }
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    if (!append && info.st_size > 0 && ftruncate(fd, 0) != 0) {
      FileResult failed = Failure();
      Close();
      return failed;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  return {};
}

FileResult File::OpenForAppendingNoWait(const std::string& path) {
  Close();
  return OpenPath(fd, path, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK);
}

FileResult File::WriteAllWithin(std::string_view bytes, int64_t milliseconds) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return Failure();
  const bool blocking = (flags & O_NONBLOCK) == 0;
  while (!bytes.empty()) {
    size_t piece = bytes.size();
    bool room = true;
    if (blocking) {
      // A descriptor shared with others (the standard output) cannot be
      // made non-blocking; a pipe that shows room takes PIPE_BUF bytes
      // without blocking.
      pollfd entry{fd, POLLOUT, 0};
      room = poll(&entry, 1, 0) != 0;
      piece = std::min<size_t>(piece, PIPE_BUF);
    }
    if (room) {
      long written = FaultyWrite(fd, bytes.data(), piece);
      if (written > 0) {
        bytes.remove_prefix(static_cast<size_t>(written));
        continue;
      }
      if (written == 0) return {EIO};
      if (errno == EINTR && BreakSignal() == 0) continue;
      if (errno == EINTR) return {EINTR};
      if (errno != EAGAIN && errno != EWOULDBLOCK) return Failure();
    }
    WaitResult waited =
        WaitForDescriptor(fd, /*forWriting=*/true, milliseconds);
    if (waited == WaitResult::TimedOut) return {NothingReadInTime};
    if (waited != WaitResult::Ready) return {WaitError(waited, EIO)};
  }
  return {};
}
