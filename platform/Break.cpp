#include "platform/Break.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/TestHooks.h"
#include "platform/Waiting.h"

namespace {

volatile sig_atomic_t caught = 0;
// The handler also writes a byte into this pipe, so that a wait that began
// just before the signal came still sees it: the read end stays readable
// from then on. -1 until the handlers are installed.
int wakeRead = -1;
int wakeWrite = -1;

void Caught(int signal) {
  if (caught == 0) caught = signal;
  int saved = errno;
  char byte = 0;
  if (wakeWrite >= 0 && ::write(wakeWrite, &byte, 1) < 0) {
    // A full pipe is readable already.
  }
  errno = saved;
}

}  // namespace

void CatchBreakSignals() {
  int ends[2];
  if (wakeRead < 0 && ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead = ends[0];
    wakeWrite = ends[1];
  }
  struct sigaction action {};
  action.sa_handler = Caught;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking call that the signal interrupts returns.
  action.sa_flags = 0;
  for (int signal : {SIGINT, SIGHUP, SIGTERM})
    sigaction(signal, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

int BreakSignal() { return caught; }

void ClearBreakSignalForTest() {
  caught = 0;
  char bytes[64];
  while (wakeRead >= 0 && ::read(wakeRead, bytes, sizeof bytes) > 0) {
  }
}

int64_t MonotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

int64_t MonotonicMilliseconds() { return MonotonicMicroseconds() / 1000; }

bool ReadableWithin(int fd, uint32_t microseconds) {
  if (microseconds == 0) return false;
  // A wait of a few microseconds would otherwise be stretched by the
  // timer slack, 50 microseconds by default.
  [[maybe_unused]] static const int precise =
      ::prctl(PR_SET_TIMERSLACK, 1000UL);
  pollfd entry{fd, POLLIN, 0};
  timespec span{static_cast<time_t>(microseconds / 1000000),
                static_cast<long>(microseconds % 1000000) * 1000};
  return ::ppoll(&entry, 1, &span, nullptr) > 0;
}

int64_t MillisecondsLeft(int64_t deadline) {
  if (deadline < 0) return -1;
  int64_t left = deadline - MonotonicMilliseconds();
  return left > 0 ? left : 0;
}

WaitResult WaitForDescriptor(int fd, bool forWriting, int64_t milliseconds) {
  int64_t deadline =
      milliseconds < 0 ? -1 : MonotonicMilliseconds() + milliseconds;
  while (caught == 0) {
    // poll leaves out an entry whose descriptor is negative: without the
    // handlers there is no pipe to watch.
    pollfd entries[2] = {
        {fd, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0},
        {wakeRead, POLLIN, 0}};
    int64_t left = MillisecondsLeft(deadline);
    int ready = ::poll(entries, 2,
                       left < 0 ? -1 : static_cast<int>(std::min<int64_t>(
                                           left, INT_MAX)));
    if (entries[1].revents != 0) break;
    if (ready > 0) return WaitResult::Ready;
    if (ready == 0) {
      if (MillisecondsLeft(deadline) == 0) return WaitResult::TimedOut;
      continue;
    }
    // Another signal (a child's end, a resized terminal) just wakes it.
    if (errno != EINTR) return WaitResult::Failed;
  }
  return WaitResult::Interrupted;
}

int WaitError(WaitResult result, int timedOut) {
  switch (result) {
    case WaitResult::TimedOut:
      return timedOut;
    case WaitResult::Interrupted:
      return EINTR;
    default:
      return errno != 0 ? errno : EIO;
  }
}
