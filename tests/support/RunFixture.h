#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/RunMessages.h"
#include "tests/support/Bytes.h"
#include "tests/support/TempDir.h"

// What one run of the program left behind.
struct RunResult {
  int status = -1;  // exit status; -1 when killed or timed out
  int signal = 0;   // the signal that killed it, if one did
  std::string standardOutput;
  std::string standardError;
  std::optional<std::string> output;  // the output file, if it exists
  std::string log;                    // error.log beside the binary
  // The child's peak resident set size in KB. A forked child starts out
  // with the test's own resident pages, so this is never below the test's
  // size at the fork (kept small by handing freed memory back first).
  long maxRssKb = 0;
};

// The positional part of a command line, where a test needs another than
// the usual one.
struct RunLineParts {
  std::string output{};  // empty: the fixture's OutputPath()
  std::string group = "g";
  std::string host = "127.0.0.1";
};

// What the log holds after a connection failed, and the lines every run
// that got as far as a connection ends with.
inline const std::string Connected = std::string(ConnectFailedText) + "\n";
inline const std::string Closed =
    std::string(ClosedText) + "\n" + EndText + "\n";

// Whole runs of build/ngfetch. Each test gets a fresh directory holding its
// own copy of the binary, so the log beside it is the test's own.
//
// The environment variable NGFETCH_RUN_WRAPPER, when set, is a command line
// (words split at blanks) put in front of the binary, for example a memory
// checker, whose report must go to descriptor WrapperReportFd (for
// valgrind, --log-fd=9): anything written there fails the test. maxRssKb is
// then the wrapper's.
// The descriptor a wrapper writes its report to.
constexpr int WrapperReportFd = 9;

class RunFixture : public ::testing::Test {
 protected:
  struct RunOptions {
    std::string input;     // fed on standard input, then closed
    bool noInput = false;  // standard input closed from the start
    // Standard input stays open after `input`, silent, until the run ends.
    bool inputStaysOpen = false;
    // A run that has not ended by then is killed and fails the test.
    std::chrono::seconds bound{120};
    // Called on a thread of its own with the child's pid while it runs.
    std::function<void(pid_t)> whileRunning;
    size_t addressSpaceLimit = 0;  // RLIMIT_AS for the child; 0: none
    // RLIMIT_FSIZE for the child, as a full disk does it: a write past it
    // fails (SIGXFSZ is ignored); 0: none.
    size_t fileSizeLimit = 0;
    // Standard error is a pseudo-terminal whose output the result holds.
    bool errorsToTerminal = false;
    // Runs as this user and group (as root); 0: as the test does.
    uid_t asUser = 0;
    gid_t asGroup = 0;
    // A descriptor the child's standard output goes to instead of the
    // result's (a pipe the test never reads, say); -1: the result's.
    int standardOutput = -1;
    // Variables set for the child (an empty value unsets one).
    std::vector<std::pair<std::string, std::string>> environment;
  };

  void SetUp() override;

  // Runs the copied binary with `arguments` in the test directory, feeding
  // `input` on standard input; ends it after a generous bound.
  RunResult Run(const std::vector<std::string>& arguments,
                const std::string& input = "");
  RunResult Run(const std::vector<std::string>& arguments,
                const RunOptions& options);

  using LineParts = RunLineParts;
  // The usual command line for a server on `port`: the output file, the
  // group, the server, PORTNR, then `extra`.
  std::vector<std::string> LineFor(int port,
                                   const std::vector<std::string>& extra = {},
                                   const LineParts& parts = {}) const;

  std::string OutputPath() const { return dir.File("out.txt"); }
  std::string LogPath() const { return dir.File("error.log"); }

  // True when NGFETCH_RUN_WRAPPER puts a program in front of the binary.
  static bool Wrapped();
  // True under a sanitizer or a wrapper: they keep freed memory as it was,
  // need address space of their own and count in the child's memory, so
  // only a plain run's memory figures mean something.
  static bool Instrumented();

  // The peak resident set of a run beyond the articles it holds: the
  // program, its libraries and its buffers.
  static constexpr long BaseRssKb = 16 * 1024;

  TempDir dir;
  std::string binary;
};
