#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/RunFixture.h"
#include "tests/support/ScriptedServer.h"

namespace {

using namespace std::string_literals;

std::string Data(int n, size_t bodyLines = 1) {
  std::string number = std::to_string(n);
  std::string data = "Subject: " + number + "\r\n\r\n";
  for (size_t i = 0; i < bodyLines; ++i) {
    data += "line " + std::to_string(i) + " of article " + number +
            std::string(60, '.') + "\r\n";
  }
  return data + ".\r\n";
}

ScriptedServer::Step ArticleReply(int n, size_t bodyLines = 1) {
  std::string number = std::to_string(n);
  return Reply("220 " + number + " <" + number + "@x>\r\n" +
               Data(n, bodyLines));
}

// Greeting and a group of `count` articles of `bodyLines` lines each.
Steps Group(int count, size_t bodyLines = 1) {
  std::string n = std::to_string(count);
  Steps script = {Reply("200 ok\r\n"),
                  Reply("211 " + n + " 1 " + n + " g\r\n")};
  for (int i = 1; i <= count; ++i) script.push_back(ArticleReply(i, bodyLines));
  return script;
}

using StopRunTest = RunFixture;

// Ctrl-C, a hang-up or a kill in the middle of a fetch ends the run at once
// and in order: the articles that arrived whole are in the file, the one
// cut short is not, the log ends as every run's does, and the status tells
// which signal it was.
TEST_F(StopRunTest, SignalsEndTheRunInOrder) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    Steps script = Group(3);
    // Article 3 stops halfway, and the server keeps still.
    script.back() = Reply("220 3 <3@x>\r\nSubject: 3\r\n\r\nhalf");
    ScriptedServer::Options options;
    options.silentAtEnd = true;
    ScriptedServer server(script, options);
    WriteFileBytes(LogPath(), "");
    RunOptions run;
    run.bound = std::chrono::seconds(20);
    run.whileRunning = [&server, signal](pid_t child) {
      if (server.WaitReceived("ARTICLE 3\r\n")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      kill(child, signal);
    };
    RunResult result =
        Run(LineFor(server.Port(), {"COUNTMSG=2", "TIMEOUT=60"}), run);
    EXPECT_EQ(result.status, 128 + signal);
    EXPECT_EQ(result.output, Data(1) + Data(2));
    EXPECT_EQ(result.log, Closed) << Escaped(result.log);
  }
}

// A run waiting for another run's state lock, even one told to wait as
// long as it takes, still ends at Ctrl-C or a kill, before it connects.
TEST_F(StopRunTest, ASignalEndsAWaitForTheStateLock) {
  std::string statePath = dir.File("state");
  std::string lockPath = statePath + ".lock";
  int held = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  ScriptedServer server({Reply("200 ok\r\n")});
  WriteFileBytes(LogPath(), "");
  RunOptions run;
  run.bound = std::chrono::seconds(20);
  run.whileRunning = [&lockPath](pid_t child) {
    // Once the program (not the test forked to start it, whose descriptors
    // it still has until the exec) has the lock file open, it is waiting
    // for the lock.
    std::string proc = "/proc/" + std::to_string(child);
    auto waiting = [&] {
      std::string line = ReadFileBytes(proc + "/cmdline").value_or("");
      if (line.find("STATE=") == std::string::npos) return false;
      std::error_code ignored;
      for (const auto& entry :
           std::filesystem::directory_iterator(proc + "/fd", ignored)) {
        if (std::filesystem::read_symlink(entry.path(), ignored) == lockPath) {
          return true;
        }
      }
      return false;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!waiting() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(child, SIGTERM);
  };
  RunResult result =
      Run(LineFor(server.Port(), {"STATE=" + statePath, "TIMEOUT=0"}), run);
  close(held);
  EXPECT_EQ(result.status, 128 + SIGTERM);
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(server.ReceivedSoFar(), "");
}

// A write that fails ends the fetch: nothing more is asked for once the
// output cannot take it, and a reader that went away never kills the run.
TEST_F(StopRunTest, FailedWritesEndTheFetch) {
  const int count = 400;  // about 35 kB each: far more than one write
  const size_t lines = 400;
  std::string last = "ARTICLE " + std::to_string(count) + "\r\n";
  {
    SCOPED_TRACE("a full disk");
    ScriptedServer server(Group(count, lines));
    WriteFileBytes(LogPath(), "");
    RunResult result =
        Run(LineFor(server.Port(), {"COUNTMSG=" + std::to_string(count - 1)},
                    {.output = "/dev/full"}));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.log, "fail write output\n"s + Closed);
    EXPECT_EQ(server.Received().find(last), std::string::npos);
  }
  {
    // The write fails with three requests still in flight and a server
    // that keeps still: QUIT is waited for a second, not for TIMEOUT.
    SCOPED_TRACE("a full disk with requests in flight");
    Steps script = Group(1, 1000);
    script[1] = Reply("211 4 1 4 g\r\n");
    ScriptedServer::Options options;
    options.silentAtEnd = true;
    ScriptedServer server(script, options);
    WriteFileBytes(LogPath(), "");
    RunOptions run;
    run.bound = std::chrono::seconds(20);
    RunResult result =
        Run(LineFor(server.Port(), {"COUNTMSG=3", "PIPELINE=4", "TIMEOUT=60"},
                    {.output = "/dev/full"}),
            run);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.log, "fail write output\n"s + Closed);
  }
  {
    SCOPED_TRACE("a pipe whose reader has gone");
    std::string pipe = dir.File("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    ScriptedServer server(Group(count, lines));
    WriteFileBytes(LogPath(), "");
    RunOptions run;
    run.whileRunning = [&pipe](pid_t) {
      int reader = open(pipe.c_str(), O_RDONLY);
      char first[100];
      ssize_t ignored = read(reader, first, sizeof first);
      (void)ignored;
      close(reader);
    };
    RunResult result =
        Run(LineFor(server.Port(), {"COUNTMSG=" + std::to_string(count - 1)},
                    {.output = pipe}),
            run);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.log, "fail write output\n"s + Closed);
    EXPECT_EQ(server.Received().find(last), std::string::npos);
  }
}

// PASSWORD=- that finds no password fails before anything is sent, rather
// than logging in with an empty one.
TEST_F(StopRunTest, NoPasswordOnStandardInputSendsNothing) {
  struct Case {
    const char* name;
    std::string input;
    bool noInput;
  } cases[] = {
      {"empty", "", false},
      {"closed", "", true},
      {"an empty line", "\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(Group(1));
    WriteFileBytes(LogPath(), "");
    RunOptions run;
    run.input = c.input;
    run.noInput = c.noInput;
    RunResult result = Run(
        LineFor(server.Port(), {"USERNAME=ann", "PASSWORD=-", "COUNTMSG=0"}),
        run);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.log, "fail read password\nKONIEC\n");
    EXPECT_EQ(server.Connections(), 0);
  }
}

// Every mapping of `pid` that can be read, searched for `text`.
bool MemoryHolds(pid_t pid, const std::string& text) {
  std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream maps(proc + "/maps");
  int memory = open((proc + "/mem").c_str(), O_RDONLY);
  if (memory < 0) return false;
  bool found = false;
  for (std::string line; !found && std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, permissions;
    fields >> range >> permissions;
    if (permissions.empty() || permissions[0] != 'r') continue;
    if (line.find("[vvar]") != std::string::npos) continue;
    size_t dash = range.find('-');
    uint64_t start = std::stoull(range.substr(0, dash), nullptr, 16);
    uint64_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
    std::string bytes(end - start, '\0');
    ssize_t count =
        pread(memory, bytes.data(), bytes.size(), static_cast<off_t>(start));
    if (count > 0) {
      bytes.resize(static_cast<size_t>(count));
      found = bytes.find(text) != std::string::npos;
    }
  }
  close(memory);
  return found;
}

// Once the login is over the password is nowhere in the program's memory:
// not in the parsed line, not in the client, not in a command, not in a
// freed buffer. A core file or a debugger would find nothing.
TEST_F(StopRunTest, PasswordIsWipedOnceSent) {
  if (geteuid() != 0)
    GTEST_SKIP() << "reading another process's memory needs root";
  if (Instrumented()) {
    GTEST_SKIP() << "a wrapper or a sanitizer keeps freed memory as it was";
  }
  // A short password fits inside a string object, a long one does not: the
  // copies they leave lie in different places.
  const std::string shortPassword = "Zq7-pw";
  const std::string longPassword = "pw-0123456789-longer-than-a-string";
  struct Case {
    const char* name;
    std::string password;
    bool fromInput;
    bool typed = false;  // the whole line typed after "?"
  } cases[] = {
      {"short, on the command line", shortPassword, false},
      {"long, on the command line", longPassword, false},
      {"short, from standard input", shortPassword, true},
      {"long, from standard input", longPassword, true},
      {"short, typed after ?", shortPassword, false, true},
      {"long, typed after ?", longPassword, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& password = c.password;
    ScriptedServer::Options options;
    options.silentAtEnd = true;
    ScriptedServer server(
        {Reply("200 ok\r\n"), Reply("381 more\r\n"), Reply("281 ok\r\n")},
        options);
    bool held = true;
    bool seen = false;
    RunOptions run;
    run.input = c.fromInput ? password + "\n" : "";
    run.bound = std::chrono::seconds(30);
    run.whileRunning = [&](pid_t child) {
      seen = server.WaitReceived("GROUP g\r\n");
      // The command after the login is out; the wipe came before it.
      held = MemoryHolds(child, password);
      kill(child, SIGTERM);
    };
    std::vector<std::string> extra = {
        "PASSWORD=" + (c.fromInput ? "-" : password), "USERNAME=ann",
        "TIMEOUT=30"};
    std::vector<std::string> line = LineFor(server.Port(), extra);
    if (c.typed) {
      for (const std::string& item : line) run.input += item + " ";
      run.input += "\n";
      line = {"?"};
    }
    Run(line, run);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(held);
    EXPECT_NE(server.Received().find("AUTHINFO PASS " + password),
              std::string::npos);
  }
}

// Running out of memory ends the run with a word in the log, not an abort:
// what was written before stays.
TEST_F(StopRunTest, RunningOutOfMemoryEndsTheRunWithALogLine) {
  if (Instrumented()) {
    GTEST_SKIP() << "a sanitizer or a wrapper needs the address space";
  }
  const std::string line = std::string(98, 'x') + "\r\n";
  Steps script = Group(2);
  script.back() = (RepeatedReply("220 2 <2@x>\r\nSubject: huge\r\n\r\n", line,
                                 10 * 1000 * 1000, ".\r\n"));
  ScriptedServer server(script);
  WriteFileBytes(LogPath(), "");
  RunOptions run;
  run.addressSpaceLimit = 512ull << 20;
  RunResult result = Run(
      LineFor(server.Port(), {"COUNTMSG=1", "MAXSIZE=0", "TIMEOUT=60"}), run);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.log, "fail memory\nKONIEC\n");
  EXPECT_EQ(result.output, Data(1));
}

}  // namespace
