#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Switches that only tests use. The program never includes this header.

// Makes OpenLibrary("bsdsocket.library", ...) fail while set.
void SetSocketLibraryMissing(bool missing);

// Hands ReadArgs this argument line (one entry per argument, without the
// program name) instead of the process's own arguments.
void SetArgumentsForTest(const std::vector<std::string>& arguments);

// Goes back to the process's own arguments.
void ClearArgumentsForTest();

// Every buffer handed to the socket library's send, in call order, while set.
void RecordSends(bool record);
std::vector<std::string> RecordedSends();

// Forgets a break signal caught earlier, so that the next in-process run
// starts afresh.
void ClearBreakSignalForTest();

// The next socket the socket library makes is `fd`, already connected (one
// end of a socket pair, say): its connect succeeds at once. A whole run can
// then talk to a peer the test plays itself.
void SetConnectionForTest(int fd);

// What File::WriteAll's write calls meet while set, as on a slow or full
// disk: the first `interruptions` calls are interrupted by a signal
// (EINTR), each later call passes at most `chunk` bytes (0: no limit), and
// once `failAfter` bytes have gone out in all, every call fails with
// `error`.
struct FileWriteFault {
  int interruptions = 0;
  size_t chunk = 0;
  uint64_t failAfter = UINT64_MAX;
  int error = 0;
};
void SetFileWriteFault(const FileWriteFault& fault);
void ClearFileWriteFault();

// How often File::LockExclusive has asked for a lock since the count was
// last reset; a waiter asks again and again. Safe from any thread.
void ResetLockAttempts();
int LockAttempts();
