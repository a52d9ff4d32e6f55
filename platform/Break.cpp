#include "platform/Break.h"

#include <poll.h>
#include <signal.h>
#include <time.h>

#include <cerrno>

#include "platform/TestHooks.h"
#include "platform/Waiting.h"

namespace {

volatile sig_atomic_t caught = 0;

void Caught(int signal) {
  if (caught == 0) caught = signal;
}

sigset_t BreakSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void CatchBreakSignals() {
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

void ClearBreakSignalForTest() { caught = 0; }

int64_t MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int64_t MillisecondsLeft(int64_t deadline) {
  if (deadline < 0) return -1;
  int64_t left = deadline - MonotonicMilliseconds();
  return left > 0 ? left : 0;
}

WaitResult WaitForDescriptor(int fd, bool forWriting, int64_t milliseconds) {
  // The break signals stay blocked between the look at `caught` and the
  // wait; ppoll lets them through atomically, so none is missed.
  sigset_t breaks = BreakSet();
  sigset_t original;
  if (sigprocmask(SIG_BLOCK, &breaks, &original) != 0) {
    return WaitResult::Failed;
  }
  sigset_t during = original;
  for (int signal : {SIGINT, SIGHUP, SIGTERM}) sigdelset(&during, signal);
  int64_t deadline =
      milliseconds < 0 ? -1 : MonotonicMilliseconds() + milliseconds;
  WaitResult result = WaitResult::Interrupted;
  while (caught == 0) {
    pollfd entry{fd, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
    int64_t left = MillisecondsLeft(deadline);
    timespec wait{left / 1000, (left % 1000) * 1000000};
    int ready = ppoll(&entry, 1, left < 0 ? nullptr : &wait, &during);
    if (ready > 0) {
      result = WaitResult::Ready;
      break;
    }
    if (ready == 0) {
      result = WaitResult::TimedOut;
      break;
    }
    // Another signal (a child's end, a resized terminal) just wakes it.
    if (errno != EINTR) {
      result = WaitResult::Failed;
      break;
    }
  }
  sigprocmask(SIG_SETMASK, &original, nullptr);
  return result;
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
