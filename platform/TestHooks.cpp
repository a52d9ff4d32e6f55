// The test switches and the state behind them: plain globals, one thread.
#include "platform/TestHooks.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/TestHookState.h"

namespace {

bool socketLibraryMissing = false;
bool recordingSends = false;
int connectionForTest = -1;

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
