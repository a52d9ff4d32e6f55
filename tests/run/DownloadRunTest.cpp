#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/RunFixture.h"
#include "tests/support/ScriptedServer.h"

namespace {

std::string ArticleReply(uint64_t number) {
  std::string n = std::to_string(number);
  return "220 " + n + " <" + n + "@x>\r\nSubject: article " + n +
         "\r\n\r\nbody " + n + "\r\n.\r\n";
}
std::string ArticleBlock(uint64_t number) {
  std::string n = std::to_string(number);
  return "Subject: article " + n + "\r\n\r\nbody " + n + "\r\n.\r\n";
}
std::string HeadReply(uint64_t number) {
  std::string n = std::to_string(number);
  return "221 " + n + " <" + n + "@x>\r\nSubject: article " + n + "\r\n.\r\n";
}
std::string HeadBlock(uint64_t number) {
  return "Subject: article " + std::to_string(number) + "\r\n\r\n";
}

class DownloadRunTest : public RunFixture {
 protected:
  // The usual line for a server on `port`, with `extra` arguments after it.
  std::vector<std::string> Line(const ScriptedServer& server,
                                std::vector<std::string> extra = {}) {
    return LineFor(server.Port(), extra, {.group = "local.test"});
  }
};

// A refused line touches neither the network nor the output file.
TEST_F(DownloadRunTest, RefusedLineLogsOnlyTheEnd) {
  WriteFileBytes(OutputPath(), "keep me");
  RunResult result = Run({OutputPath(), "local.test"});
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(result.standardOutput.ends_with("\nups!\n"))
      << result.standardOutput;
  EXPECT_EQ(result.log, "KONIEC\n");
  EXPECT_EQ(result.output, "keep me");
}

TEST_F(DownloadRunTest, LogGrowsAcrossRuns) {
  Run({"only-one"});
  RunResult result = Run({"only-one"});
  EXPECT_EQ(result.log, "KONIEC\nKONIEC\n");
}

// Every path of the run: its log lines, its exit status, and an output file
// that is only touched once the group has been selected.
TEST_F(DownloadRunTest, EachPathLeavesItsLogLinesAndStatus) {
  const std::string earlier = "earlier";
  struct Case {
    const char* name;
    std::vector<ScriptedServer::Step> script;
    std::vector<std::string> extra;
    std::string log;
    int status;
    std::string output;
  } cases[] = {
      {"greeting refused",
       {Reply("502 go away\r\n")},
       {},
       Connected + "KONIEC\n",
       1,
       earlier},
      {"login refused",
       {Reply("200 ok\r\n"), Reply("381 more\r\n"), Reply("481 wrong\r\n")},
       {"USERNAME=ann", "PASSWORD=pw"},
       "481 wrong\nblad przy logowaniu\nCLOSE\nKONIEC\n",
       1,
       earlier},
      {"group missing",
       {Reply("200 ok\r\n"), Reply("411 no such group\r\n")},
       {},
       "411 no such group\r\n\nCLOSE\nKONIEC\n",
       1,
       earlier},
      {"empty group",
       {Reply("200 ok\r\n"), Reply("211 0 0 0 local.test\r\n")},
       {"COUNTMSG=5"},
       "Lats = 0\nCLOSE\nKONIEC\n",
       0,
       ""},
      {"normal",
       {Reply("200 ok\r\n"), Reply("211 2 1 2 local.test\r\n"),
        Reply(ArticleReply(1)), Reply(ArticleReply(2))},
       {"COUNTMSG=1"},
       "CLOSE\nKONIEC\n",
       0,
       ArticleBlock(1) + ArticleBlock(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(OutputPath(), earlier);
    WriteFileBytes(LogPath(), "");
    ScriptedServer server(c.script);
    RunResult result = Run(Line(server, c.extra));
    EXPECT_EQ(result.log, c.log) << Escaped(result.log);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.output, c.output);
  }
}

TEST_F(DownloadRunTest, UnreachableServerIsLogged) {
  RunResult result = Run(LineFor(ClosedPort()));
  EXPECT_EQ(result.log, std::string("fail connet\n") + Connected + "KONIEC\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_FALSE(result.output.has_value());
}

TEST_F(DownloadRunTest, UnopenableOutputFileIsLoggedAndTheConnectionClosed) {
  ScriptedServer server({Reply("200 ok\r\n"), Reply("211 1 1 1 g\r\n")});
  RunResult result =
      Run(LineFor(server.Port(), {}, {.output = dir.File("missing/out.txt")}));
  EXPECT_EQ(result.log, "fail open output\nCLOSE\nKONIEC\n");
  EXPECT_EQ(result.status, 1);
  // The connection is still in step: the session ends with QUIT.
  EXPECT_EQ(server.Received(), "GROUP g\r\nQUIT\r\n");
}

// COUNTMSG counts back from the newest article: n + 1 numbers, never more
// than the group holds; numbers outside the group are never sent. A count
// of the group's size or more starts at its first number, so no empty
// block for a number below it comes first.
TEST_F(DownloadRunTest, CountChoosesTheRange) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    uint64_t count, first, last;
    std::vector<uint64_t> fetched;
  } cases[] = {
      {"zero", {"COUNTMSG=0"}, 100, 1, 100, {100}},
      {"three", {"COUNTMSG=3"}, 100, 401, 500, {497, 498, 499, 500}},
      {"larger than the group", {"COUNTMSG=10"}, 3, 1, 3, {1, 2, 3}},
      {"negative", {"COUNTMSG=-1"}, 3, 1, 3, {1, 2, 3}},
      {"absent keeps the newest 21", {}, 25, 1, 25, {5,  6,  7,  8,  9,  10,
                                                     11, 12, 13, 14, 15, 16,
                                                     17, 18, 19, 20, 21, 22,
                                                     23, 24, 25}},
      {"last below the count", {"COUNTMSG=10"}, 10, 1, 5, {1, 2, 3, 4, 5}},
      {"the group's count", {"COUNTMSG=3"}, 3, 1, 3, {1, 2, 3}},
      {"beyond a group not at 1", {"COUNTMSG=44"}, 3, 7, 9, {7, 8, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ScriptedServer::Step> script = {
        Reply("200 ok\r\n"),
        Reply("211 " + std::to_string(c.count) + " " + std::to_string(c.first) +
              " " + std::to_string(c.last) + " local.test\r\n")};
    std::string commands = "GROUP local.test\r\n";
    std::string expected;
    for (uint64_t number : c.fetched) {
      script.push_back(Reply(ArticleReply(number)));
      commands += "ARTICLE " + std::to_string(number) + "\r\n";
      expected += ArticleBlock(number);
    }
    WriteFileBytes(LogPath(), "");
    ScriptedServer server(script);
    RunResult result = Run(Line(server, c.extra));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, expected);
    EXPECT_EQ(server.Received(), commands + "QUIT\r\n");
    EXPECT_EQ(result.log, "CLOSE\nKONIEC\n");
  }
}

TEST_F(DownloadRunTest, HeadersOnlyWritesHeaderBlocks) {
  ScriptedServer server({Reply("200 ok\r\n"), Reply("211 3 2 4 local.test\r\n"),
                         Reply(HeadReply(2)), Reply("423 no such article\r\n"),
                         Reply("420 what\r\n")});
  // The switch is a keyword alone, in any case, anywhere on the line.
  RunResult result = Run(Line(server, {"onlyheaders", "COUNTMSG=5"}));
  EXPECT_EQ(result.output, HeadBlock(2) + "\r\n\r\n");
  EXPECT_EQ(result.log,
            "423 no such article\r\n\n420 what\r\n\nCLOSE\nKONIEC\n");
  EXPECT_EQ(server.Received(),
            "GROUP local.test\r\nHEAD 2\r\nHEAD 3\r\nHEAD 4\r\nQUIT\r\n");
  EXPECT_EQ(result.status, 0);
}

TEST_F(DownloadRunTest, MissingArticleWritesAnEmptyBlockAndGoesOn) {
  ScriptedServer server({Reply("200 ok\r\n"), Reply("211 2 1 2 local.test\r\n"),
                         Reply("423 no such article\r\n"),
                         Reply(ArticleReply(2))});
  RunResult result = Run(Line(server, {"COUNTMSG=1"}));
  EXPECT_EQ(result.output, "\r\n.\r\n" + ArticleBlock(2));
  EXPECT_EQ(result.log, "CLOSE\nKONIEC\n");
  EXPECT_EQ(result.status, 0);
}

TEST_F(DownloadRunTest, LoginThenFetch) {
  ScriptedServer server({Reply("200 ok\r\n"), Reply("381 more\r\n"),
                         Reply("281 ok\r\n"), Reply("211 1 1 1 local.test\r\n"),
                         Reply(ArticleReply(1))});
  RunResult result =
      Run({"OUTPUTFILE=" + OutputPath(), "NEWSGROUP=local.test",
           "NEWSSERVER=127.0.0.1", "USERNAME=ann", "PASSWORD=s3cret",
           "PortNumber=" + std::to_string(server.Port()), "COUNTMSG=0"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, ArticleBlock(1));
  EXPECT_EQ(server.Received(),
            "AUTHINFO USER ann\r\nAUTHINFO PASS s3cret\r\nGROUP "
            "local.test\r\nARTICLE 1\r\nQUIT\r\n");
  EXPECT_EQ(result.log.find("s3cret"), std::string::npos);
}

// A connection that breaks in the middle of an article keeps what arrived
// of it, logs it as failed, fetches nothing more, and fails the run.
TEST_F(DownloadRunTest, ConnectionDroppingMidArticleFailsTheRun) {
  std::string session = "200 ok\r\n211 2 1 2 local.test\r\n";
  ScriptedServer::Options options;
  options.dropAfter = session.size() + 42;  // into the body's second line
  ScriptedServer server({Reply("200 ok\r\n"), Reply("211 2 1 2 local.test\r\n"),
                         Reply("220 1 <1@x>\r\nSubject: one\r\n\r\nfirst "
                               "line\r\nsecond line\r\n.\r\n"),
                         Reply(ArticleReply(2))},
                        options);
  RunResult result = Run(Line(server, {"COUNTMSG=1"}));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "Subject: one\r\n\r\nfirst line\r\n.\r\n");
  EXPECT_EQ(result.log, "fail article\nCLOSE\nKONIEC\n");
}

TEST_F(DownloadRunTest, OutputFileIsCreatedWithMode0664) {
  ScriptedServer server({Reply("200 ok\r\n"), Reply("211 1 1 1 local.test\r\n"),
                         Reply(ArticleReply(1))});
  mode_t old = umask(0);
  RunResult result = Run(Line(server, {"COUNTMSG=0"}));
  umask(old);
  struct stat info {};
  ASSERT_EQ(stat(OutputPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0664u);
  EXPECT_EQ(result.status, 0);
}

}  // namespace
