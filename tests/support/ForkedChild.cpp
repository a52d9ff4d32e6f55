#include "tests/support/ForkedChild.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/TestHooks.h"

ForkedChild::ForkedChild(const std::function<bool()>& start,
                         const std::function<void()>& finish) {
  int ready[2];
  int letGo[2];
  if (pipe(ready) != 0) return;
  if (pipe(letGo) != 0) {
    close(ready[0]);
    close(ready[1]);
    return;
  }
  child = fork();
  if (child == 0) {
    close(ready[0]);
    close(letGo[1]);
    char byte = start() ? 'y' : 'n';
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    // A byte or the end of the pipe (the test let go or died) ends the wait.
    while (read(letGo[0], &byte, 1) < 0 && errno == EINTR) {
    }
    if (finish) finish();
    _exit(0);
  }
  close(ready[1]);
  close(letGo[0]);
  release = letGo[1];
  char byte = 'n';
  started = child > 0 && read(ready[0], &byte, 1) == 1 && byte == 'y';
  close(ready[0]);
}

ForkedChild::~ForkedChild() { Finish(); }

void ForkedChild::Release() {
  if (release >= 0) close(release);
  release = -1;
}

bool ForkedChild::Finish() {
  Release();
  if (child <= 0) return false;
  int status = 0;
  pid_t ended = waitpid(child, &status, 0);
  child = -1;
  return ended > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool LetGoWhileWaiting(ForkedChild& holder, const std::function<void()>& wait) {
  ResetLockAttempts();
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    wait();
    done = true;
  });
  auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (LockAttempts() < 1 && std::chrono::steady_clock::now() < bound) {
    std::this_thread::yield();
  }
  bool waiting = !done;
  holder.Release();
  waiter.join();
  return waiting;
}
