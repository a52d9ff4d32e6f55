// The test switches and the state behind them: plain globals, one thread.
#include "platform/TestHooks.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/TestHookState.h"

namespace {

bool socketLibraryMissing = false;
bool recordingSends = false;
int connectionForTest = -1;

std::optional<FileWriteFault> writeFault;
uint64_t faultWritten = 0;

std::atomic<int> lockAttempts{0};

// Function-local statics, so that they exist whenever a platform call first
// asks, whatever the order of the program-wide constructors.
std::optional<std::vector<std::string>>& TestArguments() {
  static std::optional<std::vector<std::string>> arguments;
  return arguments;
}

std::vector<std::string>& Sends() {
  static std::vector<std::string> sends;
  return sends;
}

}  // namespace

void SetSocketLibraryMissing(bool missing) { socketLibraryMissing = missing; }

bool SocketLibraryMissing() { return socketLibraryMissing; }

void SetArgumentsForTest(const std::vector<std::string>& arguments) {
  TestArguments() = arguments;
}

void ClearArgumentsForTest() { TestArguments().reset(); }

std::vector<std::string>* ArgumentsForTest() {
  std::optional<std::vector<std::string>>& arguments = TestArguments();
  return arguments ? &*arguments : nullptr;
}

// Starting a record drops the previous one, so each test sees its own sends.
void RecordSends(bool record) {
  if (record) Sends().clear();
  recordingSends = record;
}

bool RecordingSends() { return recordingSends; }

void RecordSend(std::string sent) { Sends().push_back(std::move(sent)); }

std::vector<std::string> RecordedSends() { return Sends(); }

void SetConnectionForTest(int fd) { connectionForTest = fd; }

int TakeConnectionForTest() {
  int fd = connectionForTest;
  connectionForTest = -1;
  return fd;
}

void SetFileWriteFault(const FileWriteFault& fault) {
  writeFault = fault;
  faultWritten = 0;
}

void ClearFileWriteFault() { writeFault.reset(); }

long FaultyWrite(int fd, const char* bytes, size_t count) {
  if (!writeFault) return write(fd, bytes, count);
  FileWriteFault& fault = *writeFault;
  if (fault.interruptions > 0) {
    --fault.interruptions;
    errno = EINTR;
    return -1;
  }
  if (faultWritten >= fault.failAfter) {
    errno = fault.error;
    return -1;
  }
  if (fault.chunk > 0) count = std::min(count, fault.chunk);
  count = static_cast<size_t>(
      std::min<uint64_t>(count, fault.failAfter - faultWritten));
  long written = write(fd, bytes, count);
  if (written > 0) faultWritten += static_cast<uint64_t>(written);
  return written;
}

void ResetLockAttempts() { lockAttempts = 0; }

int LockAttempts() { return lockAttempts; }

void CountLockAttempt() { ++lockAttempts; }
