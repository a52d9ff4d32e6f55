#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/RunFixture.h"
#include "tests/support/ScriptedServer.h"

// Whole runs around the files a run writes besides the articles: the state,
// its lock, the record beside an appended output, and what happens to them
// when a write fails, a run is killed, or two runs share one output.

namespace {

constexpr char Greeting[] = "200 ok\r\n";
constexpr char Header[] =
    "# ngfetch state: SERVER PORT GROUP NUMBER, the highest article fetched\n";

// Article n of a server whose articles carry `tag`, as the wire form keeps
// it.
std::string Text(const std::string& tag, int n) {
  std::string number = std::to_string(n);
  return "From: " + tag + "@example.org\r\nSubject: " + tag + number +
         "\r\nMessage-ID: <" + tag + number + "@x>\r\n\r\nbody of " + tag +
         number + "\r\n.\r\n";
}

std::string Texts(const std::string& tag, int first, int last) {
  std::string texts;
  for (int n = first; n <= last; ++n) texts += Text(tag, n);
  return texts;
}

// A server of `count` articles tagged `tag`, serving `sessions` runs. With
// `stallAt`, ARTICLE stallAt gets only the start of its reply and the
// session then keeps still, as a slow server does.
ScriptedServer::Options Serving(const std::string& tag, int count,
                                int sessions = 1, int stallAt = 0) {
  ScriptedServer::Options options;
  options.sessions = sessions;
  options.silentAtEnd = stallAt != 0;
  options.answer = [=](const std::string& command) -> std::string {
    if (command.starts_with("GROUP ")) {
      std::string n = std::to_string(count);
      return "211 " + n + " 1 " + n + " " + command.substr(6) + "\r\n";
    }
    if (command == "QUIT") return "205 bye\r\n";
    if (command.starts_with("ARTICLE ")) {
      int n = std::stoi(command.substr(8));
      std::string status = "220 " + std::to_string(n) + " <x>\r\n";
      if (n == stallAt) return status + "From: half";
      if (n >= 1 && n <= count) return status + Text(tag, n);
      return "423 no such article\r\n";
    }
    return "500 what?\r\n";
  };
  return options;
}

class OutputGuardRunTest : public RunFixture {
 protected:
  std::string StatePath() const { return dir.File("state"); }

  // A run that takes articles 1 to `whole` of `tag` into the output and is
  // killed while it waits for the next one.
  void RunKilledAfter(int whole, const std::vector<std::string>& extra,
                      const std::string& tag = "a",
                      const LineParts& parts = {}) {
    ScriptedServer server({Reply(Greeting)},
                          Serving(tag, whole + 5, 1, whole + 1));
    RunOptions killed;
    killed.whileRunning = [&](pid_t child) {
      server.WaitReceived("ARTICLE " + std::to_string(whole + 1) + "\r\n");
      kill(child, SIGKILL);
    };
    RunResult result = Run(LineFor(server.Port(), extra, parts), killed);
    EXPECT_EQ(result.signal, SIGKILL);
  }

  RunResult RunServed(const std::string& tag, int count,
                      const std::vector<std::string>& extra,
                      const LineParts& parts = {}) {
    ScriptedServer server({Reply(Greeting)}, Serving(tag, count));
    return Run(LineFor(server.Port(), extra, parts));
  }
};

// A write that fails (a full disk) while the articles still wait in the
// buffer of a file the run replaces: the mark stays behind the articles
// that reached the file, the file ends with the last of them, and the next
// run fetches the rest.
TEST_F(OutputGuardRunTest, AFailedWriteKeepsTheMarkBehindWhatReachedTheFile) {
  const size_t size = Text("a", 1).size();
  // The limit holds the state file too.
  for (int fit : {1, 3, 7}) {
    SCOPED_TRACE(std::to_string(fit) + " articles reach the file");
    std::filesystem::remove(StatePath());
    ScriptedServer server({Reply(Greeting)}, Serving("a", 9, 2));
    const std::vector<std::string> extra = {"STATE=" + StatePath()};
    RunOptions full;
    full.fileSizeLimit = static_cast<size_t>(fit) * size + size / 2;
    RunResult first = Run(LineFor(server.Port(), extra), full);
    std::string kept = ReadFileBytes(OutputPath()).value_or("(none)");
    RunResult second = Run(LineFor(server.Port(), extra));
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(Escaped(kept), Escaped(Texts("a", 1, fit)));
    EXPECT_EQ(second.status, 0) << second.standardError;
    EXPECT_EQ(Escaped(second.output.value_or("(none)")),
              Escaped(Texts("a", fit + 1, 9)));
  }
}

// A pending line names the file itself: "./out.txt" resumes what a run
// killed while appending to "out.txt" left, and a line of the older form
// whose path was typed relative never cuts a file of that name here.
TEST_F(OutputGuardRunTest, APendingLineNamesTheFileItself) {
  const std::vector<std::string> extra = {"APPEND", "STATE=" + StatePath()};
  {
    SCOPED_TRACE("out.txt, then ./out.txt");
    RunKilledAfter(3, extra, "a", {.output = "out.txt"});
    ASSERT_EQ(ReadFileBytes(OutputPath()), Texts("a", 1, 3));
    RunResult resumed = RunServed("a", 8, extra, {.output = "./out.txt"});
    EXPECT_EQ(resumed.status, 0) << resumed.standardError;
    EXPECT_EQ(Escaped(ReadFileBytes(OutputPath()).value_or("")),
              Escaped(Texts("a", 1, 8)));
  }
  {
    SCOPED_TRACE("an older line with a relative path");
    std::filesystem::remove(dir.File("out.txt.ngfetch"));
    const std::string unrelated = "a file of another directory's run\n";
    WriteFileBytes(OutputPath(), unrelated);
    WriteFileBytes(StatePath(), std::string(Header) + "pending 3 out.txt\n");
    RunResult run = RunServed("a", 2, extra, {.output = "out.txt"});
    EXPECT_EQ(run.status, 0) << run.standardError;
    EXPECT_EQ(Escaped(ReadFileBytes(OutputPath()).value_or("")),
              Escaped(unrelated + Texts("a", 1, 2)));
  }
}

// A run killed while appending, then a run that replaces the output: the
// pending line of the killed run no longer cuts anything, so the next
// appending run keeps what the replacing run wrote.
TEST_F(OutputGuardRunTest, ReplacingAnOutputSettlesItsPendingLines) {
  const std::vector<std::string> extra = {"APPEND", "STATE=" + StatePath()};
  RunKilledAfter(3, extra);
  RunResult replaced = RunServed("b", 2, {});
  ASSERT_EQ(replaced.status, 0) << replaced.standardError;
  RunResult appended = RunServed("a", 4, extra);
  EXPECT_EQ(appended.status, 0) << appended.standardError;
  EXPECT_EQ(Escaped(ReadFileBytes(OutputPath()).value_or("")),
            Escaped(Texts("b", 1, 2) + Texts("a", 1, 4)));
}

// Two state files appending to one output: the killed run's successor cuts
// off only its own dead bytes, never what the other counted; and while one
// run appends, another waits for the output's lock.
TEST_F(OutputGuardRunTest, TwoStateFilesShareOneOutput) {
  const std::string other = dir.File("other state");
  const std::vector<std::string> first = {"APPEND", "STATE=" + StatePath()};
  const std::vector<std::string> second = {"APPEND", "STATE=" + other};
  RunKilledAfter(3, first);
  // The kill came in the middle of a write.
  WriteFileBytes(OutputPath(), Texts("a", 1, 3) + "From: torn");
  ASSERT_EQ(RunServed("b", 2, second).status, 0);
  RunResult resumed = RunServed("a", 4, first);
  EXPECT_EQ(resumed.status, 0) << resumed.standardError;
  EXPECT_EQ(Escaped(ReadFileBytes(OutputPath()).value_or("")),
            Escaped(Texts("b", 1, 2) + Texts("a", 1, 4)));

  ScriptedServer slow({Reply(Greeting)}, Serving("a", 9, 1, 6));
  RunOptions holding;
  RunResult waiting;
  holding.whileRunning = [&](pid_t child) {
    slow.WaitReceived("ARTICLE 6\r\n");
    waiting = RunServed("b", 3, {"APPEND", "STATE=" + other, "TIMEOUT=1"});
    kill(child, SIGKILL);
  };
  Run(LineFor(slow.Port(), first), holding);
  EXPECT_EQ(waiting.status, 1);
  EXPECT_EQ(waiting.standardError, "ngfetch: cannot lock output file " +
                                       OutputPath() +
                                       " within 1 s: another run writes it\n");
}

// Two state files on one output, the first run killed at any moment, even
// between its saves: the output ends with every article of both once.
TEST_F(OutputGuardRunTest, KilledRunsBesideAnotherStateLeaveEachArticleOnce) {
  const std::vector<std::string> first = {"APPEND", "STATE=" + StatePath()};
  const std::vector<std::string> second = {"APPEND",
                                           "STATE=" + dir.File("other")};
  const int count = 200;
  const std::string b = Texts("b", 1, 3);
  // The kills fall within the time a whole run takes here.
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunServed("a", count, first).status, 0);
  auto took = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  const std::string a = ReadFileBytes(OutputPath()).value_or("(none)");
  std::mt19937 random(20261221);
  std::uniform_int_distribution<long> killAfter(0, took.count());
  constexpr int Rounds = 16;
  for (int round = 0; round < Rounds; ++round) {
    long microseconds = killAfter(random);
    SCOPED_TRACE("killed after " + std::to_string(microseconds) + " us");
    for (const std::string& name : {OutputPath(), OutputPath() + ".ngfetch",
                                    StatePath(), dir.File("other")}) {
      std::filesystem::remove(name);
    }
    ScriptedServer server({Reply(Greeting)}, Serving("a", count, 2));
    RunOptions killed;
    killed.whileRunning = [microseconds](pid_t child) {
      std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
      kill(child, SIGKILL);
    };
    Run(LineFor(server.Port(), first), killed);
    ASSERT_EQ(RunServed("b", 3, second).status, 0);
    RunResult resumed = Run(LineFor(server.Port(), first));
    EXPECT_EQ(resumed.status, 0) << resumed.standardError;
    std::string held = ReadFileBytes(OutputPath()).value_or("");
    EXPECT_TRUE(held == a + b || held == b + a) << Escaped(held);
  }
}

// The state or the log naming the output (or the state naming the log),
// by name or as another name of the same file: the line is refused before
// anything is written, and the output keeps what it held.
TEST_F(OutputGuardRunTest, FilesThatAreOneRefuseTheLine) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    std::string said;
  };
  const std::string out = OutputPath();
  const std::string linked = dir.File("linked");
  const std::string log = dir.File("my.log");
  const Case cases[] = {
      {"STATE is the output",
       {"STATE=" + out},
       "STATE and OUTPUTFILE name the same file " + out},
      {"STATE is a hard link to it",
       {"STATE=" + linked},
       "STATE and OUTPUTFILE name the same file " + out},
      {"LOG is the output",
       {"LOG=" + dir.Path() + "/./out.txt"},
       "LOG and OUTPUTFILE name the same file " + out},
      {"STATE is the log",
       {"STATE=" + log, "LOG=" + log},
       "LOG and STATE name the same file " + log},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(out, "articles of before\n");
    std::filesystem::remove(linked);
    std::filesystem::create_hard_link(out, linked);
    ScriptedServer server({Reply(Greeting)}, Serving("a", 2));
    RunResult result = Run(LineFor(server.Port(), c.extra));
    server.Connections();
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.standardOutput,
              "OUTPUTFILE, STATE and LOG must name different files\nups!\n");
    EXPECT_EQ(result.standardError,
              "ngfetch: " + c.said + "\nngfetch: try 'ngfetch --help'\n");
    EXPECT_EQ(ReadFileBytes(out), "articles of before\n");
    EXPECT_EQ(server.Received(), "");
  }
}

// A state kept private stays private, a state that is a link stays one and
// its target gets the marks, and a lock that is a link is refused.
TEST_F(OutputGuardRunTest, TheStateKeepsItsModeAndItsLink) {
  const std::string target = dir.File("kept/state");
  std::filesystem::create_directory(dir.File("kept"));
  WriteFileBytes(target, std::string(Header));
  chmod(target.c_str(), 0600);
  std::filesystem::create_symlink(target, StatePath());
  RunResult run = RunServed("a", 2, {"STATE=" + StatePath()});
  EXPECT_EQ(run.status, 0) << run.standardError;
  EXPECT_TRUE(std::filesystem::is_symlink(StatePath()));
  struct stat info {};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_NE(ReadFileBytes(target).value_or("").find(" g 2\n"),
            std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(target + ".lock"));
  EXPECT_FALSE(std::filesystem::exists(StatePath() + ".lock"));

  // A link to a state not made yet makes its target.
  const std::string dangling = dir.File("dangling");
  std::filesystem::create_symlink("kept/first", dangling);
  RunResult first = RunServed("a", 2, {"STATE=" + dangling});
  EXPECT_EQ(first.status, 0) << first.standardError;
  EXPECT_TRUE(std::filesystem::is_symlink(dangling));
  EXPECT_NE(ReadFileBytes(dir.File("kept/first")).value_or("").find(" g 2\n"),
            std::string::npos);

  const std::string plain = dir.File("plain");
  std::filesystem::create_symlink(dir.File("elsewhere"), plain + ".lock");
  RunResult locked = RunServed("a", 2, {"STATE=" + plain});
  EXPECT_EQ(locked.status, 1);
  EXPECT_EQ(locked.standardError, "ngfetch: cannot lock " + plain +
                                      ".lock: Too many levels of symbolic "
                                      "links\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("elsewhere")));
}

// A FIFO or a device as the state, or a FIFO as its lock, ends the run at
// once with one clear failure, instead of waiting for a writer that never
// comes, and makes no lock beside a device.
TEST_F(OutputGuardRunTest, AStateOrLockThatIsNoFileFails) {
  struct Case {
    const char* name;
    std::string state;
    std::string fifo;  // made before the run; empty: none
    std::string said;
  };
  const std::string state = StatePath();
  const Case cases[] = {
      {"a FIFO as the state", state, state,
       "cannot read state file " + state + ": not a regular file"},
      {"a FIFO as its lock", state, state + ".lock",
       "cannot lock " + state + ".lock: not a regular file"},
      {"a device as the state", dir.File("null"), "",
       "cannot read state file " + dir.File("null") + ": not a regular file"},
  };
  // A device of its own, so that no run ever replaces the system's.
  const bool device =
      mknod(dir.File("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.state != state && !device) continue;  // not root: no device
    std::filesystem::remove(state);
    std::filesystem::remove(state + ".lock");
    std::filesystem::remove(LogPath());
    if (!c.fifo.empty()) {
      ASSERT_EQ(mkfifo(c.fifo.c_str(), 0600), 0);
    }
    ScriptedServer server({Reply(Greeting)}, Serving("a", 2));
    RunOptions bounded;
    bounded.bound = std::chrono::seconds(10);
    RunResult run = Run(LineFor(server.Port(), {"STATE=" + c.state}), bounded);
    server.Connections();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.standardError, "ngfetch: " + c.said + "\n");
    EXPECT_EQ(run.log, "fail state\nKONIEC\n");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("null.lock")));
}

// A spool directory keeps no temporary file that a killed run left in it.
TEST_F(OutputGuardRunTest, AFilesRunRemovesWhatAKilledRunLeft) {
  std::filesystem::create_directory(OutputPath());
  WriteFileBytes(OutputPath() + "/.2.tmp-aB3dE9", "half an art");
  RunResult run = RunServed("a", 2, {"FORMAT=files"});
  EXPECT_EQ(run.status, 0) << run.standardError;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(OutputPath())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"1", "2"}));
}

}  // namespace
