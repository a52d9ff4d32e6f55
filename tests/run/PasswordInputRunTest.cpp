#include <signal.h>
#include <string.h>
#include <sys/syscall.h>

#include <cctype>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/ArgumentTemplate.h"
#include "tests/support/RunFixture.h"
#include "tests/support/ScriptedServer.h"

namespace {

using namespace std::string_literals;

constexpr char Article[] = "Subject: 1\r\n\r\nbody\r\n.\r\n";

// Greeting, login, a group of one article and the article.
Steps LoggedInSession() {
  return {Reply("200 ok\r\n"), Reply("381 more\r\n"), Reply("281 ok\r\n"),
          Reply("211 1 1 1 g\r\n"), Reply("220 1 <1@x>\r\n"s + Article)};
}

// Waits, within a bound, until process `pid` waits in poll(2), as the
// program does for its input once its signal handlers are in place (a
// wrapper such as valgrind catches every signal from its start, so the
// handlers alone do not show it). Where the system call cannot be seen
// (the program has made itself undumpable and the test is not root), until
// it catches SIGTERM.
bool WaitsInPoll(pid_t pid) {
  std::string proc = "/proc/" + std::to_string(pid);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::optional<std::string> call = ReadFileBytes(proc + "/syscall");
    if (!call || call->empty()) {
      std::istringstream status(ReadFileBytes(proc + "/status").value_or(""));
      for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("SigCgt:")) continue;
        unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        if ((mask >> (SIGTERM - 1)) & 1) return true;
      }
    } else if (std::isdigit(static_cast<unsigned char>((*call)[0]))) {
      // "running" while it runs, else the number of the call it waits in.
      long number = std::stol(*call);
#ifdef SYS_poll
      if (number == SYS_poll) return true;
#endif
      if (number == SYS_ppoll) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

using PasswordInputRunTest = RunFixture;

// A standard input that stays open and never delivers its line does not
// hold the run past Ctrl-C, a hang-up or a kill: the wait for the password,
// and for the line typed after "?", ends with the signal's status, and
// nothing is sent.
TEST_F(PasswordInputRunTest, BreakEndsAWaitForStandardInput) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;  // the whole line when `typed`
    bool typed;
    std::string log;
    std::string printed;
  } cases[] = {
      {"PASSWORD=-",
       {"USERNAME=ann", "PASSWORD=-"},
       false,
       "fail read password\nKONIEC\n",
       ""},
      {"the line after ?",
       {"?"},
       true,
       "KONIEC\n",
       std::string(ArgumentTemplate) + ": ***Break\nups!\n"},
  };
  for (const Case& c : cases) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(c.name + " and "s + strsignal(signal));
      ScriptedServer server(LoggedInSession());
      WriteFileBytes(LogPath(), "");
      RunOptions run;
      run.inputStaysOpen = true;
      // Without the break the run would wait for as long as the input
      // stays open: until this bound.
      run.bound = std::chrono::seconds(10);
      bool waited = false;
      run.whileRunning = [signal, &waited](pid_t child) {
        waited = WaitsInPoll(child);
        kill(child, signal);
      };
      RunResult result =
          Run(c.typed ? c.extra : LineFor(server.Port(), c.extra), run);
      EXPECT_TRUE(waited);
      EXPECT_EQ(result.status, 128 + signal);
      EXPECT_EQ(result.log, c.log) << Escaped(result.log);
      EXPECT_EQ(result.standardOutput, c.printed);
      EXPECT_EQ(result.standardError, "");
      EXPECT_EQ(server.Connections(), 0);
    }
  }
}

// What PASSWORD=- takes from standard input: a NUL, which would end the
// password early wherever it is a C string, refuses it before anything is
// sent; a CR before the line feed is no part of it and does not count
// against the longest password; the line after "?" leaves the password's
// line behind it for PASSWORD=- to read.
TEST_F(PasswordInputRunTest, PasswordLinesFromStandardInput) {
  const std::string longest(1024, 'p');
  struct Case {
    const char* name;
    std::vector<std::string> line;  // empty: the usual line with PASSWORD=-
    std::string input;
    int status;
    std::string log;
    std::string said;
    std::string login;  // the commands of the login sent, "" for none
  } cases[] = {
      {"a NUL in the password",
       {},
       "pa\0ss\n"s,
       1,
       "fail read password\nKONIEC\n",
       "ngfetch: PASSWORD=- but the password on standard input holds a NUL "
       "byte\n",
       ""},
      // Only the command line's own limit refuses this one, after the user
      // name went out.
      {"the longest password, ended by CR LF",
       {},
       longest + "\r\n",
       1,
       "fail send password\nblad przy logowaniu\nCLOSE\nKONIEC\n",
       "",
       "AUTHINFO USER ann\r\n"},
      {"the password on the line after the one typed after ?",
       {"?"},
       "%out g 127.0.0.1 PORTNR=%port USERNAME=ann PASSWORD=- COUNTMSG=0\n"
       "s3cret\n",
       0,
       Closed,
       "",
       "AUTHINFO USER ann\r\nAUTHINFO PASS s3cret\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(LoggedInSession());
    WriteFileBytes(LogPath(), "");
    std::string input = c.input;
    for (auto [name, value] :
         {std::pair<std::string, std::string>{"%out", OutputPath()},
          {"%port", std::to_string(server.Port())}}) {
      if (size_t at = input.find(name); at != std::string::npos) {
        input.replace(at, name.size(), value);
      }
    }
    RunResult result = Run(
        c.line.empty() ? LineFor(server.Port(),
                                 {"USERNAME=ann", "PASSWORD=-", "COUNTMSG=0"})
                       : c.line,
        input);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.log, c.log) << Escaped(result.log);
    if (!c.said.empty() || c.status == 0) {
      EXPECT_EQ(result.standardError, c.said);
    }
    EXPECT_EQ(server.Connections(), c.login.empty() ? 0 : 1);
    std::string received = server.Received();
    EXPECT_EQ(received.substr(0, c.login.size()), c.login) << Escaped(received);
    if (c.status == 0) {
      EXPECT_EQ(result.output, Article);
    }
  }
}

}  // namespace
