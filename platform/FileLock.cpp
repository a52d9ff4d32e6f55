// Locks on a file or a directory, waited for without blocking signals.
#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/Break.h"
#include "platform/File.h"
#include "platform/FileCalls.h"
#include "platform/TestHookState.h"

namespace {

// How long a lock waiter rests between two looks at the lock.
constexpr auto LockRetryStep = std::chrono::milliseconds(10);

// Takes an exclusive lock on the open `fd`, looking again and again up to
// `waitSeconds` (0: as long as it takes) rather than waiting in flock, so
// that Ctrl-C ends even an endless wait.
FileResult WaitForLock(int fd, unsigned waitSeconds) {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  for (;;) {
    if (BreakSignal() != 0) return {EINTR};
    CountLockAttempt();
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return {};
    int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) return {error};
    auto step = std::chrono::steady_clock::duration(LockRetryStep);
    if (waitSeconds != 0) {
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return {LockTimedOut};
      step = std::min(step, deadline - now);
    }
    std::this_thread::sleep_for(step);
  }
}

}  // namespace

FileResult File::LockExclusive(const std::string& lockPath,
                               unsigned waitSeconds) {
  Close();
  FileResult result =
      OpenPath(fd, lockPath, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK);
  if (result.Ok()) result = RegularOnly(fd);
  if (result.Ok()) result = WaitForLock(fd, waitSeconds);
  if (!result.Ok()) Close();
  return result;
}

FileResult File::LockOutput(const std::string& path, unsigned waitSeconds) {
  Close();
  FileResult result = OpenPath(fd, path, O_RDONLY | O_CREAT | O_NONBLOCK);
  if (result.Ok()) result = RegularOnly(fd);
  if (result.Ok()) result = WaitForLock(fd, waitSeconds);
  if (!result.Ok()) Close();
  return result;
}

FileResult File::LockDirectory(const std::string& path, bool& alone) {
  Close();
  alone = false;
  FileResult result = OpenPath(fd, path, O_RDONLY | O_DIRECTORY);
  if (!result.Ok()) return result;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    alone = true;
    // Turning an exclusive lock into a shared one never waits.
    if (flock(fd, LOCK_SH) == 0) return {};
  } else {
    // Another run holds it exclusively only while it removes leftovers.
    for (;;) {
      if (BreakSignal() != 0) {
        Close();
        return {EINTR};
      }
      if (flock(fd, LOCK_SH | LOCK_NB) == 0) return {};
      if (errno != EWOULDBLOCK && errno != EINTR) break;
      std::this_thread::sleep_for(LockRetryStep);
    }
  }
  result = Failure();
  Close();
  return result;
}
