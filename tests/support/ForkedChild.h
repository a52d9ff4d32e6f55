#pragma once

#include <sys/types.h>

#include <functional>

// A forked copy of the test that runs `start`, tells the test whether it
// succeeded, waits until Release (or the test's end), then runs `finish`
// and ends. Holds what `start` took (a lock, say) for that whole time.
// The destructor releases the child and waits for its end.
class ForkedChild {
 public:
  explicit ForkedChild(const std::function<bool()>& start,
                       const std::function<void()>& finish = {});
  ~ForkedChild();
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  // True once `start` has returned true in the child.
  bool Started() const { return started; }
  void Release();
  // Releases the child and waits for its end; true when it ended well.
  bool Finish();

 private:
  pid_t child = -1;
  int release = -1;  // the test's end of the pipe that lets the child go
  bool started = false;
};

// Runs `wait`, which asks for a lock `holder` holds, on a thread of its
// own; lets the holder go once `wait` has asked for it at least once
// (LockAttempts in platform/TestHooks.h, bounded at 30 s) and returns when
// `wait` has returned. True when `wait` was still waiting as the holder let
// go, as it must be while the lock is held.
bool LetGoWhileWaiting(ForkedChild& holder, const std::function<void()>& wait);
