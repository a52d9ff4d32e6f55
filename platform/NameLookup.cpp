#include "platform/NameLookup.h"

#include <fcntl.h>
#include <netdb.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <utility>

#include "platform/Break.h"
#include "platform/Secret.h"
#include "platform/Waiting.h"

namespace {

// One name look-up, run on a thread of its own so that the wait for it has
// a bound and ends on a break signal: the resolver itself has neither. The
// thread and the waiter share it; a look-up the waiter gave up on runs to
// its end alone, and the last of the two frees it.
struct Lookup {
  std::string node;
  bool hasNode = false;
  std::string service;
  bool hasService = false;
  ::addrinfo want{};
  ::addrinfo* found = nullptr;
  int result = EAI_SYSTEM;
  std::atomic<bool> finished{false};
  // The thread writes one byte when it is done, for the waiter's poll.
  int doneRead = -1;
  int doneWrite = -1;

  ~Lookup() {
    if (found != nullptr) ::freeaddrinfo(found);
    if (doneRead >= 0) ::close(doneRead);
    if (doneWrite >= 0) ::close(doneWrite);
  }
  void Run() {
    result =
        ::getaddrinfo(hasNode ? node.c_str() : nullptr,
                      hasService ? service.c_str() : nullptr, &want, &found);
    finished.store(true, std::memory_order_release);
    char byte = 0;
    if (::write(doneWrite, &byte, 1) < 0) {
      // The waiter sees `finished` at its next look.
    }
  }
};

void* RunLookup(void* shared) {
  std::unique_ptr<std::shared_ptr<Lookup>> lookup(
      static_cast<std::shared_ptr<Lookup>*>(shared));
  (*lookup)->Run();
  // The thread began with the vector registers of the run's thread, which
  // may hold the bytes of a password a string copy passed through; the
  // loader saves them on this stack when it binds a call on its first use,
  // and the stack outlives the thread in the C library's cache.
  ScrubStack();
  return nullptr;
}

// Starts `lookup` on a thread of its own. False when no thread can be made.
bool StartLookup(const std::shared_ptr<Lookup>& lookup, pthread_t& thread) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  lookup->doneRead = ends[0];
  lookup->doneWrite = ends[1];
  auto* handed = new std::shared_ptr<Lookup>(lookup);
  // The thread takes no signals: a break signal is caught by the run's
  // own thread, whose waits it has to end.
  sigset_t all;
  sigset_t kept;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &kept);
  int made = pthread_create(&thread, nullptr, RunLookup, handed);
  pthread_sigmask(SIG_SETMASK, &kept, nullptr);
  if (made == 0) return true;
  delete handed;
  return false;
}

}  // namespace

int BoundedLookup(const char* node, const char* service, const ::addrinfo& want,
                  int waitSeconds, ::addrinfo*& found, int& error) {
  found = nullptr;
  error = 0;
  auto lookup = std::make_shared<Lookup>();
  lookup->hasNode = node != nullptr;
  if (node != nullptr) lookup->node = node;
  lookup->hasService = service != nullptr;
  if (service != nullptr) lookup->service = service;
  lookup->want = want;
  if (BreakSignal() != 0) {
    error = EINTR;
    return EAI_SYSTEM;
  }
  // An address written in numbers, with a port in numbers, needs no
  // resolver and cannot keep the run waiting: it is taken here.
  ::addrinfo numeric = want;
  numeric.ai_flags |= AI_NUMERICHOST | AI_NUMERICSERV;
  if (node != nullptr &&
      ::getaddrinfo(node, service, &numeric, &found) == 0) {
    return 0;
  }
  found = nullptr;
  pthread_t thread{};
  const bool threaded = StartLookup(lookup, thread);
  if (!threaded) {
    // Without a thread the look-up runs here, unbounded as the resolver is.
    lookup->Run();
  }
  int64_t deadline = waitSeconds > 0
                         ? MonotonicMilliseconds() + int64_t{waitSeconds} * 1000
                         : -1;
  while (!lookup->finished.load(std::memory_order_acquire)) {
    WaitResult waited = WaitForDescriptor(
        lookup->doneRead, /*forWriting=*/false, MillisecondsLeft(deadline));
    if (waited == WaitResult::Ready) continue;
    // The thread finishes alone; the process may end before it does.
    pthread_detach(thread);
    error = WaitError(waited, ETIMEDOUT);
    return waited == WaitResult::TimedOut ? EAI_AGAIN : EAI_SYSTEM;
  }
  // A finished thread is waited for, so that none is left over at the end.
  if (threaded) pthread_join(thread, nullptr);
  found = std::exchange(lookup->found, nullptr);
  return lookup->result;
}

