// Waits a run can meet outside the network: a FIFO or a pipe as the output
// or the log, and a name look-up that is never answered.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/RunFixture.h"
#include "tests/support/ScriptedServer.h"

namespace {

// Enough articles to fill a pipe and the program's own buffer behind it.
constexpr int ManyArticles = 40;
constexpr size_t LinesEach = 100;
// What a pipe of 64 kB holds at least once it takes no more: writes of
// pieces leave the last of its pages partly empty.
constexpr int FullPipe = 60000;

std::string Data(int n, size_t lines) {
  std::string number = std::to_string(n);
  std::string data = "Subject: " + number + "\r\n\r\n";
  for (size_t i = 0; i < lines; ++i) {
    data += "line " + std::to_string(i) + " of " + number +
            std::string(60, '.') + "\r\n";
  }
  return data + ".\r\n";
}

std::string Wanted(int count, size_t lines) {
  std::string all;
  for (int i = 1; i <= count; ++i) all += Data(i, lines);
  return all;
}

// Greeting and a group of `count` articles of `lines` lines each.
Steps Group(int count, size_t lines) {
  std::string n = std::to_string(count);
  Steps script = {Reply("200 ok\r\n"),
                  Reply("211 " + n + " 1 " + n + " g\r\n")};
  for (int i = 1; i <= count; ++i) {
    std::string number = std::to_string(i);
    script.push_back(
        Reply("220 " + number + " <" + number + "@x>\r\n" + Data(i, lines)));
  }
  return script;
}

std::vector<std::string> Count(int count) {
  return {"COUNTMSG=" + std::to_string(count - 1)};
}

// Waits, within a bound, until `fd` holds nearly a full pipe's worth of
// unread bytes: the writer on the other side has nowhere left to put any.
bool WaitUntilFull(int fd) {
  for (int i = 0; i < 1000; ++i) {
    int unread = 0;
    if (ioctl(fd, FIONREAD, &unread) == 0 && unread >= FullPipe) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Everything left in the pipe at `fd`, without waiting for more.
std::string Drain(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string bytes;
  char chunk[4096];
  for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;)
    bytes.append(chunk, static_cast<size_t>(got));
  return bytes;
}

// The threads a process has now.
size_t Threads(pid_t child) {
  std::error_code error;
  std::filesystem::directory_iterator tasks(
      "/proc/" + std::to_string(child) + "/task", error);
  if (error) return 0;
  size_t count = 0;
  for (const auto& task : tasks) {
    (void)task;
    ++count;
  }
  return count;
}

using WaitRunTest = RunFixture;

// A log that is a FIFO held the run in its open for good, and a log that
// cannot hold lines lost them unsaid. Such a log is passed over with one
// line on standard error and the run goes on; /dev/null is a log that
// keeps nothing, as asked.
TEST_F(WaitRunTest, LogThatIsNoRegularFileIsPassedOverWithAWarning) {
  std::string fifo = dir.File("log.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string directory = dir.File("logs");
  std::filesystem::create_directory(directory);
  struct Case {
    const char* name;
    std::string log;
    bool warned;
  } cases[] = {
      {"a FIFO without a reader", fifo, true},
      {"a directory", directory, true},
      {"/dev/null", "/dev/null", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(Group(2, 1));
    RunOptions run;
    run.bound = std::chrono::seconds(20);
    RunResult result =
        Run(LineFor(server.Port(), {"COUNTMSG=1", "LOG=" + c.log}), run);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, Wanted(2, 1));
    EXPECT_EQ(result.standardError,
              c.warned ? "ngfetch: the log " + c.log +
                             " is not a regular file; this run is not logged\n"
                       : "");
  }
}

// A FIFO is a way to pipe the articles into another program: its reader
// gets every byte, also when it reads more slowly than they come.
TEST_F(WaitRunTest, FifoOutputFeedsItsReader) {
  std::string fifo = dir.File("out.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string read;
  std::thread reader([&fifo, &read] {
    int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char chunk[512];
    for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) {
      read.append(chunk, static_cast<size_t>(got));
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    close(fd);
  });
  ScriptedServer server(Group(ManyArticles, LinesEach));
  RunOptions run;
  run.bound = std::chrono::seconds(60);
  RunLineParts parts;
  parts.output = fifo;
  RunResult result =
      Run(LineFor(server.Port(), Count(ManyArticles), parts), run);
  reader.join();
  EXPECT_EQ(result.status, 0) << result.standardError;
  EXPECT_TRUE(read == Wanted(ManyArticles, LinesEach))
      << read.size() << " bytes read";
}

// A FIFO or a device has no disk to sync: with STATE the articles its
// reader took are counted all the same.
TEST_F(WaitRunTest, StateCountsWhatAFifoOrADeviceTook) {
  std::string fifo = dir.File("out.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& output : {fifo, std::string("/dev/null")}) {
    SCOPED_TRACE(output);
    std::thread reader([&fifo, &output] {
      if (output != fifo) return;
      int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return;
      char chunk[4096];
      while (::read(fd, chunk, sizeof chunk) > 0) {
      }
      close(fd);
    });
    std::string state = dir.File("state");
    std::filesystem::remove(state);
    ScriptedServer server(Group(ManyArticles, LinesEach));
    RunLineParts parts;
    parts.output = output;
    std::vector<std::string> extra = Count(ManyArticles);
    extra.push_back("STATE=" + state);
    RunResult result = Run(LineFor(server.Port(), extra, parts));
    reader.join();
    EXPECT_EQ(result.status, 0) << result.standardError;
    EXPECT_NE(ReadFileBytes(state).value_or("").find(
                  " g " + std::to_string(ManyArticles)),
              std::string::npos)
        << ReadFileBytes(state).value_or("");
  }
}

// Where a run writes in the tests below, and the test's end of it: the
// standard output into a pipe, or a FIFO with or without a reader. Neither
// end is ever read until the run is over.
enum class Into { StandardOutput, Fifo, FifoWithoutReader };

struct Target {
  std::string output;  // the OUTPUTFILE
  int readEnd = -1;
  int writeEnd = -1;  // for the child's standard output

  Target(Into into, const std::string& fifo) {
    output = into == Into::StandardOutput ? "-" : fifo;
    int ends[2];
    if (into == Into::StandardOutput && pipe2(ends, O_CLOEXEC) == 0) {
      readEnd = ends[0];
      writeEnd = ends[1];
    }
    if (into == Into::Fifo) {
      readEnd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
  }
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;
  ~Target() {
    if (readEnd >= 0) close(readEnd);
    if (writeEnd >= 0) close(writeEnd);
  }
  // What reached the test's end, once the run is over; every byte of it
  // is where it belongs.
  std::string Received() {
    if (writeEnd >= 0) close(std::exchange(writeEnd, -1));
    return readEnd >= 0 ? Drain(readEnd) : "";
  }
};

// A FIFO that nobody reads from held the run in open(2) for good, and a
// pipe or FIFO whose reader stopped reading held it in write(2): each waits
// TIMEOUT at most, then the run fails and says what it waited for.
TEST_F(WaitRunTest, OutputWaitsForItsReaderOnlyUntilTheTimeout) {
  std::string fifo = dir.File("out.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    Into into;
    std::string said;
  } cases[] = {
      {"a FIFO without a reader", Into::FifoWithoutReader,
       fifo + ": no reader opened it within TIMEOUT"},
      {"a FIFO whose reader reads nothing", Into::Fifo,
       fifo + ": its reader took nothing within TIMEOUT"},
      {"standard output into a pipe nobody reads", Into::StandardOutput,
       "standard output: its reader took nothing within TIMEOUT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Target target(c.into, fifo);
    ASSERT_TRUE(c.into == Into::FifoWithoutReader || target.readEnd >= 0);
    ScriptedServer server(Group(ManyArticles, LinesEach));
    RunOptions run;
    run.bound = std::chrono::seconds(20);
    run.standardOutput = target.writeEnd;
    RunLineParts parts;
    parts.output = target.output;
    std::vector<std::string> extra = Count(ManyArticles);
    extra.push_back("TIMEOUT=1");
    RunResult result = Run(LineFor(server.Port(), extra, parts), run);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.standardError, "ngfetch: cannot write " + c.said + "\n");
    EXPECT_TRUE(Wanted(ManyArticles, LinesEach).starts_with(target.Received()));
  }
}

// A write into a pipe whose reader stopped reading ignored Ctrl-C and a
// kill: it was retried after each interruption. Now a break signal ends
// that wait, and the open's wait for a FIFO's reader, at once; the bytes
// already in the pipe stay there, whole articles first.
TEST_F(WaitRunTest, BreakSignalEndsAWaitOnTheOutput) {
  std::string fifo = dir.File("out.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    Into into;
    int signal;
  } cases[] = {
      {"standard output, SIGTERM", Into::StandardOutput, SIGTERM},
      {"standard output, SIGINT", Into::StandardOutput, SIGINT},
      {"a FIFO, SIGHUP", Into::Fifo, SIGHUP},
      {"a FIFO without a reader, SIGTERM", Into::FifoWithoutReader, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Target target(c.into, fifo);
    ASSERT_TRUE(c.into == Into::FifoWithoutReader || target.readEnd >= 0);
    ScriptedServer server(Group(ManyArticles, LinesEach));
    RunOptions run;
    run.bound = std::chrono::seconds(20);
    run.standardOutput = target.writeEnd;
    run.whileRunning = [&](pid_t child) {
      if (c.into == Into::FifoWithoutReader) {
        if (server.WaitReceived("GROUP g\r\n")) {
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
      } else {
        WaitUntilFull(target.readEnd);
      }
      kill(child, c.signal);
    };
    RunLineParts parts;
    parts.output = target.output;
    std::vector<std::string> extra = Count(ManyArticles);
    extra.push_back("TIMEOUT=60");
    RunResult result = Run(LineFor(server.Port(), extra, parts), run);
    EXPECT_EQ(result.status, 128 + c.signal);
    std::string got = target.Received();
    if (c.into != Into::FifoWithoutReader) {
      EXPECT_GE(got.size(), static_cast<size_t>(FullPipe));
    }
    EXPECT_TRUE(Wanted(ManyArticles, LinesEach).starts_with(got));
  }
}

// The name look-up ran outside TIMEOUT and outside the break signals: a
// resolver that never answers held the run for good. Now the look-up has
// the bound of a connect and ends at a break signal too.
TEST_F(WaitRunTest, StalledNameLookUpEndsAtTheTimeoutOrASignal) {
  std::string sanitizer = std::getenv("ASAN_OPTIONS") != nullptr
                              ? std::getenv("ASAN_OPTIONS") + std::string(":")
                              : "";
  struct Case {
    const char* name;
    const char* timeout;
    int signal;  // 0: none, the bound ends it
  } cases[] = {
      {"TIMEOUT=1", "TIMEOUT=1", 0},
      {"SIGTERM", "TIMEOUT=60", SIGTERM},
      {"SIGINT without a bound", "TIMEOUT=0", SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(LogPath(), "");
    RunOptions run;
    run.bound = std::chrono::seconds(20);
    // The preloaded resolver cannot come ahead of a sanitizer's runtime.
    run.environment = {
        {"LD_PRELOAD", NGFETCH_STALLED_RESOLVER},
        {"ASAN_OPTIONS", sanitizer + "verify_asan_link_order=0"},
        // The look-up given up on is still running when the program ends:
        // its thread's own memory is in use, not lost.
        {"VALGRIND_OPTS", "--show-possibly-lost=no"}};
    if (c.signal != 0) {
      run.whileRunning = [&c](pid_t child) {
        // The look-up runs on a thread of its own; before the fix the
        // program had none, and the signal comes after a bounded wait.
        for (int i = 0; i < 200 && Threads(child) < 2; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(child, c.signal);
      };
    }
    RunLineParts parts;
    parts.host = "news.invalid";
    RunResult result = Run(LineFor(119, {c.timeout}, parts), run);
    if (c.signal != 0) {
      EXPECT_EQ(result.status, 128 + c.signal);
      EXPECT_EQ(result.standardError, "");
    } else {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.standardError,
                "ngfetch: no address for news.invalid within 1 s\n");
    }
    EXPECT_EQ(result.log, "fail gethostbyname\n" + Connected + EndText + "\n")
        << Escaped(result.log);
    EXPECT_FALSE(result.output.has_value());
  }
}

// An address and a port in numbers need no name server: a resolver that
// never answers does not hold such a run at all.
TEST_F(WaitRunTest, NumericAddressNeedsNoNameServer) {
  std::string sanitizer = std::getenv("ASAN_OPTIONS") != nullptr
                              ? std::getenv("ASAN_OPTIONS") + std::string(":")
                              : "";
  ScriptedServer server(Group(2, 1));
  RunOptions run;
  run.bound = std::chrono::seconds(20);
  run.environment = {
      {"LD_PRELOAD", NGFETCH_STALLED_RESOLVER},
      {"ASAN_OPTIONS", sanitizer + "verify_asan_link_order=0"}};
  RunResult result =
      Run(LineFor(server.Port(), {"COUNTMSG=1", "TIMEOUT=1"}), run);
  EXPECT_EQ(result.status, 0) << result.standardError;
  EXPECT_EQ(result.output, Wanted(2, 1));
}

}  // namespace
