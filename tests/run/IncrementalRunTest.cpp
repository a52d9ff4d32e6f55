#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/RunFixture.h"
#include "tests/support/ScriptedServer.h"

namespace {

using namespace std::string_literals;

constexpr char Greeting[] = "200 ok\r\n";
constexpr char QuitReply[] = "205 bye\r\n";
// The line a state file starts with.
constexpr char StateHeader[] =
    "# ngfetch state: SERVER PORT GROUP NUMBER, the highest article fetched\n";

// Article n of the group as it travels: a Date so that its mbox form is
// the same in every run, and lines that each form must carry over.
std::string Data(int n) {
  std::string number = std::to_string(n);
  return "From: Ann <ann" + number + "@example.org>\r\nSubject: " + number +
         "\r\nDate: Mon, 02 Mar 2026 10:0" + std::to_string(n % 10) +
         ":00 +0100\r\nMessage-ID: <" + number +
         "@x>\r\n\r\nFrom the start of article " + number +
         "\r\n>From quoted\r\n..dotted\r\nlast line\r\n.\r\n";
}

std::string ArticleReply(int n) {
  std::string number = std::to_string(n);
  return "220 " + number + " <" + number + "@x>\r\n" + Data(n);
}

std::string GroupReply(int count) {
  std::string n = std::to_string(count);
  return "211 " + n + " 1 " + n + " g\r\n";
}

// A server that answers what it is asked, for a group of `count` articles.
ScriptedServer::Options Answering(int count) {
  ScriptedServer::Options options;
  options.answer = [count](const std::string& command) -> std::string {
    if (command.starts_with("GROUP ")) return GroupReply(count);
    if (command == "QUIT") return QuitReply;
    if (command.starts_with("ARTICLE ")) {
      int n = std::stoi(command.substr(8));
      return n >= 1 && n <= count ? ArticleReply(n) : "423 no such article\r\n";
    }
    return "500 what?\r\n";
  };
  return options;
}

// The bytes the server sends in a run that fetches articles `first` to
// `last`, and where the reply of each article ends in them.
struct Stream {
  std::string bytes;
  std::map<int, size_t> endOf;  // article number: the offset behind its reply
};

Stream SessionStream(int count, int first, int last) {
  Stream stream{Greeting + GroupReply(count), {}};
  for (int n = first; n <= last; ++n) {
    stream.bytes += ArticleReply(n);
    stream.endOf[n] = stream.bytes.size();
  }
  return stream;
}

// What an output held, shortened for a failure message.
std::string Shown(const std::map<std::string, std::string>& held) {
  std::string shown;
  for (const auto& [name, bytes] : held) {
    shown += name + ": " + std::to_string(bytes.size()) + " bytes, " +
             Escaped(bytes.substr(0, 120)) + "...\n";
  }
  return shown;
}

class IncrementalRunTest : public RunFixture {
 protected:
  std::string StatePath() const { return dir.File("state"); }

  // Runs against one answering server, one session each, at the same port
  // (a state keeps its marks by server and port): the first ends its
  // connection after `firstDropAfter` bytes, the second runs to its end.
  std::vector<RunResult> RunTwice(int count,
                                  const std::vector<std::string>& extra,
                                  size_t firstDropAfter,
                                  RunOptions first = {}) {
    ScriptedServer::Options options = Answering(count);
    options.sessions = 2;
    options.dropAfterEach = {firstDropAfter, SIZE_MAX};
    ScriptedServer server({Reply(Greeting)}, options);
    std::vector<RunResult> results;
    results.push_back(Run(LineFor(server.Port(), extra), first));
    results.push_back(Run(LineFor(server.Port(), extra)));
    return results;
  }

  // One run against a fresh answering server.
  RunResult RunAgainst(int count, const std::vector<std::string>& extra,
                       std::string* commands = nullptr) {
    ScriptedServer server({Reply(Greeting)}, Answering(count));
    RunResult result = Run(LineFor(server.Port(), extra));
    // A run that never connected is not waited for.
    server.Connections();
    if (commands != nullptr) *commands = server.Received();
    return result;
  }

  // What the output holds: the file, or the files of a spool directory by
  // name.
  std::map<std::string, std::string> Held() const {
    std::map<std::string, std::string> held;
    if (std::filesystem::is_directory(OutputPath())) {
      for (const auto& entry :
           std::filesystem::directory_iterator(OutputPath())) {
        std::string name = entry.path().filename().string();
        held[name] = ReadFileBytes(entry.path().string()).value_or("");
      }
    } else {
      held["(file)"] = ReadFileBytes(OutputPath()).value_or("(none)");
    }
    return held;
  }

  void Reset() {
    std::filesystem::remove_all(OutputPath());
    std::filesystem::remove(StatePath());
  }
};

// A connection cut anywhere, then a run that resumes: the output holds what
// one unbroken run leaves, every article once and none torn, in each form
// that keeps what earlier runs wrote.
TEST_F(IncrementalRunTest, ResumedRunsLeaveWhatOneRunLeaves) {
  const int count = 10;
  Stream stream = SessionStream(count, 1, count);
  std::vector<std::pair<std::string, size_t>> cuts = {
      {"before the group's reply", stream.bytes.find("211")}};
  for (int n = 1; n <= count; ++n) {
    cuts.push_back({"behind article " + std::to_string(n), stream.endOf[n]});
  }
  for (int n : {1, 5, 10}) {
    size_t start = n == 1 ? stream.bytes.find("220") : stream.endOf[n - 1];
    cuts.push_back({"in the middle of article " + std::to_string(n),
                    (start + stream.endOf[n]) / 2});
  }
  struct Form {
    const char* name;
    std::vector<std::string> extra;
  } forms[] = {
      {"wire, appended", {"APPEND"}},
      {"mbox, appended", {"APPEND", "FORMAT=mbox"}},
      {"files", {"FORMAT=files"}},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    std::vector<std::string> extra = form.extra;
    extra.insert(extra.end(), {"COUNTMSG=9", "STATE=" + StatePath()});
    Reset();
    ASSERT_EQ(RunAgainst(count, extra).status, 0);
    std::map<std::string, std::string> whole = Held();
    for (const auto& [cutName, cut] : cuts) {
      SCOPED_TRACE(cutName);
      Reset();
      std::vector<RunResult> runs = RunTwice(count, extra, cut);
      EXPECT_EQ(runs[0].status, cut < stream.bytes.size() ? 1 : 0);
      EXPECT_EQ(runs[1].status, 0) << runs[1].standardError;
      EXPECT_TRUE(Held() == whole) << Shown(Held());
    }
  }
}

// A run killed at any moment, even while it writes the output or the
// state, leaves what the next run completes: every article once.
TEST_F(IncrementalRunTest, KilledRunsLeaveEveryArticleOnce) {
  const int count = 30;
  const std::vector<std::string> extra = {"COUNTMSG=29", "APPEND",
                                          "STATE=" + StatePath()};
  Reset();
  ASSERT_EQ(RunAgainst(count, extra).status, 0);
  std::map<std::string, std::string> whole = Held();
  std::mt19937 random(20261220);
  std::uniform_int_distribution<int> killAfter(0, 60);
  constexpr int Rounds = 16;
  for (int round = 0; round < Rounds; ++round) {
    int milliseconds = killAfter(random);
    SCOPED_TRACE("killed after " + std::to_string(milliseconds) + " ms");
    Reset();
    RunOptions killed;
    killed.whileRunning = [milliseconds](pid_t child) {
      std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
      kill(child, SIGKILL);
    };
    std::vector<RunResult> runs = RunTwice(count, extra, SIZE_MAX, killed);
    EXPECT_EQ(runs[1].status, 0) << runs[1].standardError;
    EXPECT_TRUE(Held() == whole) << Shown(Held());
  }
}

// The state decides what is fetched: nothing when nothing is new (the
// output stays as it was), only what is newer, never further back than
// the count allows, and a mark above the group's end is set aside.
TEST_F(IncrementalRunTest, TheMarkDecidesWhatIsFetched) {
  struct Case {
    const char* name;
    std::string state;  // %p: the server's port
    std::vector<std::string> extra;
    std::string commands;
    std::string output;  // "(kept)": the earlier output stays
    std::string newState;
    std::string said;
    std::string logged = "";  // before the lines every run ends with
  } cases[] = {
      {"a first run",
       "",
       {"COUNTMSG=1"},
       "GROUP g\r\nARTICLE 9\r\nARTICLE 10\r\nQUIT\r\n",
       Data(9) + Data(10),
       "127.0.0.1 %p g 10\n",
       ""},
      {"nothing new",
       "127.0.0.1 %p g 10\n",
       {"COUNTMSG=5"},
       "GROUP g\r\nQUIT\r\n",
       "(kept)",
       "127.0.0.1 %p g 10\n",
       ""},
      {"only what is newer",
       "127.0.0.1 %p g 8\n",
       {"COUNTMSG=5"},
       "GROUP g\r\nARTICLE 9\r\nARTICLE 10\r\nQUIT\r\n",
       Data(9) + Data(10),
       "127.0.0.1 %p g 10\n",
       ""},
      // The new articles COUNTMSG leaves out are said.
      {"no further back than the count",
       "127.0.0.1 %p g 2\n",
       {"COUNTMSG=1"},
       "GROUP g\r\nARTICLE 9\r\nARTICLE 10\r\nQUIT\r\n",
       Data(9) + Data(10),
       "127.0.0.1 %p g 10\n",
       "ngfetch: COUNTMSG leaves out 6 new articles of group g (3 to 8), "
       "which the saved mark now passes\n",
       "COUNTMSG skipped 6\n"},
      {"other lines kept",
       "# mine\nnews.example.org 119 g 77\n",
       {"COUNTMSG=0"},
       "GROUP g\r\nARTICLE 10\r\nQUIT\r\n",
       Data(10),
       "# mine\nnews.example.org 119 g 77\n127.0.0.1 %p g 10\n",
       ""},
      {"a mark above the group's end",
       "127.0.0.1 %p g 50\n",
       {"COUNTMSG=0"},
       "GROUP g\r\nARTICLE 10\r\nQUIT\r\n",
       Data(10),
       "127.0.0.1 %p g 10\n",
       "ngfetch: group g on 127.0.0.1 port %p ends at 10, below the saved "
       "mark 50 (renumbered?): fetching as on a first run\n",
       "mark above last\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server({Reply(Greeting)}, Answering(10));
    auto filled = [&](std::string text) {
      for (size_t at; (at = text.find("%p")) != std::string::npos;)
        text.replace(at, 2, std::to_string(server.Port()));
      return text;
    };
    Reset();
    if (!c.state.empty())
      WriteFileBytes(StatePath(), StateHeader + filled(c.state));
    WriteFileBytes(OutputPath(), "earlier\r\n");
    WriteFileBytes(LogPath(), "");
    std::vector<std::string> extra = c.extra;
    extra.push_back("STATE=" + StatePath());
    RunResult result = Run(LineFor(server.Port(), extra));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(server.Received(), c.commands);
    EXPECT_EQ(result.output, c.output == "(kept)" ? "earlier\r\n" : c.output);
    EXPECT_EQ(ReadFileBytes(StatePath()), StateHeader + filled(c.newState));
    EXPECT_EQ(result.standardError, filled(c.said));
    EXPECT_EQ(result.log, c.logged + Closed);
  }
}

// A saved mark without COUNTMSG fetches every new article, however many
// came since: the newest 21 alone would leave the rest behind the mark
// unfetched and unsaid. An explicit COUNTMSG still bounds the run, and the
// new articles it leaves out are counted on standard error and in the log.
TEST_F(IncrementalRunTest, WithoutCountTheMarkFetchesEveryNewArticle) {
  const int count = 30;
  struct Case {
    const char* name;
    std::string state;  // %p: the server's port
    std::vector<std::string> extra;
    int first;  // the first article fetched; the last is `count`
    std::string said;
    std::string logged;
  } cases[] = {
      {"a first run takes the newest 21", "", {}, 10, "", ""},
      {"a saved mark", "127.0.0.1 %p g 2\n", {}, 3, "", ""},
      {"a saved mark and COUNTMSG",
       "127.0.0.1 %p g 2\n",
       {"COUNTMSG=5"},
       25,
       "ngfetch: COUNTMSG leaves out 22 new articles of group g (3 to 24), "
       "which the saved mark now passes\n",
       "COUNTMSG skipped 22\n"},
      {"COUNTMSG that reaches back to the mark",
       "127.0.0.1 %p g 20\n",
       {"COUNTMSG=20"},
       21,
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server({Reply(Greeting)}, Answering(count));
    std::string port = std::to_string(server.Port());
    std::string state = c.state;
    if (size_t at = state.find("%p"); at != std::string::npos)
      state.replace(at, 2, port);
    Reset();
    if (!state.empty()) WriteFileBytes(StatePath(), StateHeader + state);
    WriteFileBytes(LogPath(), "");
    std::vector<std::string> extra = c.extra;
    extra.push_back("STATE=" + StatePath());
    RunResult result = Run(LineFor(server.Port(), extra));
    std::string commands = "GROUP g\r\n";
    std::string output;
    for (int n = c.first; n <= count; ++n) {
      commands += "ARTICLE " + std::to_string(n) + "\r\n";
      output += Data(n);
    }
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(server.Received(), commands + "QUIT\r\n");
    EXPECT_EQ(result.output, output);
    EXPECT_EQ(ReadFileBytes(StatePath()),
              StateHeader + "127.0.0.1 "s + port + " g 30\n");
    EXPECT_EQ(result.standardError, c.said);
    EXPECT_EQ(result.log, c.logged + Closed);
  }
}

// A state file the run cannot read or lock ends it before anything is
// fetched, says which file and line, and is left as it is.
TEST_F(IncrementalRunTest, StateFileFaultsEndTheRunAndKeepTheFile) {
  {
    SCOPED_TRACE("a line that is no state");
    const std::string bad = "127.0.0.1 119 g 10\nthis is not a state line\n";
    WriteFileBytes(StatePath(), bad);
    std::string commands;
    RunResult result = RunAgainst(10, {"STATE=" + StatePath()}, &commands);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.standardError.starts_with("ngfetch: state file " +
                                                 StatePath() + ": line 2: "))
        << result.standardError;
    EXPECT_EQ(ReadFileBytes(StatePath()), bad);
    EXPECT_EQ(result.log, "fail state\nKONIEC\n");
    EXPECT_EQ(commands, "");
  }
  {
    SCOPED_TRACE("a lock another run holds");
    Reset();
    // The first run waits on a silent server while it holds the lock.
    ScriptedServer::Options quiet;
    quiet.silentAtEnd = true;
    ScriptedServer slow({Reply(Greeting), Reply(GroupReply(1))}, quiet);
    RunOptions first;
    std::string second;
    int secondStatus = -1;
    first.bound = std::chrono::seconds(30);
    first.whileRunning = [&](pid_t) {
      // Wait until the first run is past its GROUP, then start the second.
      slow.WaitReceived("ARTICLE");
      RunFixture::RunOptions run;
      run.bound = std::chrono::seconds(20);
      ScriptedServer other({Reply(Greeting)}, Answering(3));
      RunResult result =
          Run(LineFor(other.Port(), {"STATE=" + StatePath(), "TIMEOUT=1"},
                      {.output = dir.File("other.txt")}),
              run);
      second = result.standardError;
      secondStatus = result.status;
    };
    RunResult held =
        Run(LineFor(slow.Port(), {"STATE=" + StatePath(), "TIMEOUT=4"}), first);
    EXPECT_EQ(secondStatus, 1);
    EXPECT_EQ(second, "ngfetch: cannot lock " + StatePath() +
                          ".lock within 1 s: another run holds it\n");
    EXPECT_EQ(held.status, 1);
  }
}

// A disk that fills up while an appended file grows: the file keeps whole
// articles only, the mark stands right behind them, and the run after it,
// with room again, completes the file with every article once.
TEST_F(IncrementalRunTest, FullDiskKeepsWholeArticlesAndTheMarkBehindThem) {
  const int count = 10;
  const std::vector<std::string> extra = {"COUNTMSG=9", "APPEND",
                                          "STATE=" + StatePath()};
  Reset();
  ASSERT_EQ(RunAgainst(count, extra).status, 0);
  std::string whole = ReadFileBytes(OutputPath()).value_or("");
  for (size_t articles : {0, 3, 7}) {
    SCOPED_TRACE(std::to_string(articles) + " articles fit");
    Reset();
    RunOptions full;
    full.fileSizeLimit = articles * Data(1).size() + Data(1).size() / 2 + 1;
    std::string fitted;
    for (size_t n = 1; n <= articles; ++n) fitted += Data(static_cast<int>(n));
    // The second run sees what the first left before it starts.
    std::string kept = "(not seen)";
    ScriptedServer::Options options = Answering(count);
    options.sessions = 2;
    ScriptedServer server({Reply(Greeting)}, options);
    RunResult first = Run(LineFor(server.Port(), extra), full);
    kept = ReadFileBytes(OutputPath()).value_or("");
    RunResult second = Run(LineFor(server.Port(), extra));
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(Escaped(kept), Escaped(fitted));
    EXPECT_EQ(second.status, 0) << second.standardError;
    EXPECT_EQ(ReadFileBytes(OutputPath()), whole);
  }
}

// An mbox written to standard output is the same as one written to a file.
TEST_F(IncrementalRunTest, MboxGoesToStandardOutput) {
  RunResult toFile = RunAgainst(3, {"COUNTMSG=2", "FORMAT=mbox"});
  ScriptedServer server({Reply(Greeting)}, Answering(3));
  RunResult toOutput = Run(
      LineFor(server.Port(), {"COUNTMSG=2", "FORMAT=mbox"}, {.output = "-"}));
  EXPECT_EQ(toOutput.status, 0);
  EXPECT_EQ(toOutput.standardOutput, toFile.output.value_or("(none)"));
  EXPECT_TRUE(toOutput.standardOutput.starts_with(
      "From ann1@example.org Mon Mar  2 09:01:00 2026\n"))
      << Escaped(toOutput.standardOutput.substr(0, 80));
}

}  // namespace
