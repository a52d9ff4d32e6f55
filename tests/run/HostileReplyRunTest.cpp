#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/RunFixture.h"
#include "tests/support/ScriptedServer.h"

namespace {

using namespace std::string_literals;

std::string Data(int n) {
  std::string number = std::to_string(n);
  return "Subject: " + number + "\r\n\r\nbody " + number + "\r\n.\r\n";
}

std::string Status(int n) {
  std::string number = std::to_string(n);
  return "220 " + number + " <" + number + "@x>\r\n";
}

ScriptedServer::Step ArticleReply(int n) { return Reply(Status(n) + Data(n)); }

std::string HeadData(int n) {
  return "Subject: " + std::to_string(n) + "\r\n.\r\n";
}
std::string HeadBlock(int n) {
  return "Subject: " + std::to_string(n) + "\r\n\r\n";
}
ScriptedServer::Step HeadReply(int n) {
  std::string number = std::to_string(n);
  return Reply("221 " + number + " <" + number + "@x>\r\n" + HeadData(n));
}

class HostileReplyRunTest : public RunFixture {
 protected:
  // Greeting and a group of articles 1 to 3, then `replies`.
  static Steps Session(const Steps& replies) {
    Steps script = {Reply("200 ok\r\n"), Reply("211 3 1 3 g\r\n")};
    script.insert(script.end(), replies.begin(), replies.end());
    return script;
  }

  RunResult RunSession(const Steps& script,
                       const std::vector<std::string>& extra,
                       std::string* commands = nullptr) {
    ScriptedServer server(script);
    WriteFileBytes(LogPath(), "");
    RunResult result = Run(LineFor(server.Port(), extra));
    if (commands != nullptr) *commands = server.Received();
    return result;
  }
};

// A line that is no reply to the request in hand means the session is out
// of step: taking it, or what follows it, for the next article's data would
// write wrong articles with a successful exit. The run stops there and
// fails, whatever the number of requests in flight.
TEST_F(HostileReplyRunTest, RepliesOutOfStepStopTheRun) {
  struct Case {
    const char* name;
    Steps replies;  // to the requests for articles 1, 2 and 3
    bool headers;
    std::string output;
  } cases[] = {
      {"a stray line before a reply",
       {ArticleReply(1), Reply("stray line\r\n" + Status(2) + Data(2)),
        ArticleReply(3)},
       false,
       Data(1) + "\r\n.\r\n"},
      {"a reply naming another article",
       {ArticleReply(1), ArticleReply(3), ArticleReply(3)},
       false,
       Data(1) + "\r\n.\r\n"},
      {"a HEAD reply to ARTICLE",
       {ArticleReply(1), Reply("221 2 <2@x>\r\n" + HeadData(2)),
        ArticleReply(3)},
       false,
       Data(1) + "\r\n.\r\n"},
      {"a multi-line 1xx reply",
       {ArticleReply(1), Reply("100 help follows\r\nsome help\r\n.\r\n"),
        ArticleReply(3)},
       false,
       Data(1) + "\r\n.\r\n"},
      {"a 220 without its number",
       {ArticleReply(1), Reply("220\r\n" + Data(2)), ArticleReply(3)},
       false,
       Data(1) + "\r\n.\r\n"},
      {"a code of four digits",
       {ArticleReply(1), Reply("2200 2 <2@x>\r\n" + Data(2)), ArticleReply(3)},
       false,
       Data(1) + "\r\n.\r\n"},
      // The body it was not asked for would be read as the next replies.
      {"a HEAD answered with a body",
       {HeadReply(1), Reply("221 2 <2@x>\r\nSubject: 2\r\n\r\nbody\r\n.\r\n"),
        HeadReply(3)},
       true,
       HeadBlock(1) + HeadBlock(2)},
      {"a stray line before a HEAD reply",
       {HeadReply(1), Reply("stray\r\n221 2 <2@x>\r\n" + HeadData(2)),
        HeadReply(3)},
       true,
       HeadBlock(1) + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* depth : {"PIPELINE=1", "PIPELINE=16"}) {
      SCOPED_TRACE(depth);
      std::vector<std::string> extra = {"COUNTMSG=2", depth};
      if (c.headers) extra.push_back("ONLYHEADERS");
      RunResult result = RunSession(Session(c.replies), extra);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.log, "fail out of step\n"s + Closed)
          << Escaped(result.log);
      EXPECT_EQ(result.output, c.output)
          << Escaped(result.output.value_or("(none)"));
    }
  }
}

// Bytes that arrive behind a reply while no request awaits one answer no
// request: a stray refusal taken for article 2's reply would push article
// 2's own reply aside, and a saved mark behind it would skip article 2 for
// good. The run stops out of step, and the mark stays behind the last
// reply that named its article: a refusal names none, so any since then
// may have been the stray.
TEST_F(HostileReplyRunTest, StrayBytesStopTheRunWithTheMarkBehindThem) {
  // A refusal's block, and that of the reply the session broke in.
  const std::string empty = "\r\n.\r\n";
  struct Case {
    const char* name;
    Steps replies;  // to the requests for articles 1, 2 and 3
    uint64_t mark;
    std::string shown;  // the stray line the run names, one request at a time
    std::string shownPipelined;  // and with all three in flight
    std::string output;          // the same whatever the number in flight
  } cases[] = {
      {"a stray refusal before a reply",
       {ArticleReply(1), Reply("423 stray\r\n" + Status(2) + Data(2)),
        ArticleReply(3)},
       1,
       "220 2 <2@x>",
       "220 2 <2@x>",
       Data(1) + empty + empty},
      {"a stray line behind the dot mark",
       {ArticleReply(1), Reply(Status(2) + Data(2) + "stray line\r\n"),
        ArticleReply(3)},
       2,
       "stray line",
       "stray line",
       Data(1) + Data(2) + empty},
      {"a stray refusal before the last reply",
       {ArticleReply(1), ArticleReply(2),
        Reply("423 stray\r\n" + Status(3) + Data(3))},
       2,
       "220 3 <3@x>",
       "220 3 <3@x>",
       Data(1) + Data(2) + empty},
      // The last reply a refusal, what it pushed aside comes after a
      // pause: the reply to QUIT shows it.
      {"a stray refusal whose real reply comes late",
       {ArticleReply(1), ArticleReply(2),
        TrickledReply(Status(3) + Data(3), 4096, 200, "423 stray\r\n")},
       2,
       "220 3 <3@x>",
       "220 3 <3@x>",
       Data(1) + Data(2) + empty},
      // With requests in flight QUIT went out before the stray came: the
      // stray is taken for QUIT's reply, which only 205 may be.
      {"a stray refusal behind the last reply, a refusal",
       {ArticleReply(1), ArticleReply(2), Reply("423 none\r\n423 stray\r\n")},
       2,
       "423 stray",
       "423 stray",
       Data(1) + Data(2) + empty},
      {"stray bytes behind a refusal",
       {ArticleReply(1),
        Reply("423 none\r\n423 stray\r\n" + Status(3) + Data(3)),
        ArticleReply(3)},
       1,
       "423 stray",
       "220 3 <3@x>",
       Data(1) + empty + empty},
  };
  const std::string state = dir.File("state");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* depth : {"PIPELINE=1", "PIPELINE=4"}) {
      SCOPED_TRACE(depth);
      std::remove(state.c_str());
      RunResult result = RunSession(Session(c.replies),
                                    {"COUNTMSG=2", depth, "STATE=" + state});
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.log, "fail out of step\n"s + Closed)
          << Escaped(result.log);
      const std::string& shown =
          depth == "PIPELINE=1"s ? c.shown : c.shownPipelined;
      EXPECT_TRUE(result.standardError.ends_with(": " + shown + "\n"))
          << result.standardError;
      EXPECT_EQ(result.output, c.output)
          << Escaped(result.output.value_or("(none)"));
      std::string saved = ReadFileBytes(state).value_or("(none)");
      EXPECT_TRUE(saved.ends_with(" g " + std::to_string(c.mark) + "\n"))
          << saved;
    }
  }
}

// The checks refuse nothing a server may send: a number with leading zeros,
// a code with nothing behind it, a refusal of any 4xx or 5xx code.
TEST_F(HostileReplyRunTest, RepliesThatFitTheirRequestAreTaken) {
  std::string commands;
  RunResult result =
      RunSession(Session({Reply("220 0001\r\n" + Data(1)), Reply("430\r\n"),
                          Reply("503 program fault\r\n")}),
                 {"COUNTMSG=2", "PIPELINE=3"}, &commands);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.log, Closed) << Escaped(result.log);
  EXPECT_EQ(result.output, Data(1) + "\r\n.\r\n\r\n.\r\n");
  EXPECT_EQ(commands,
            "GROUP g\r\nARTICLE 1\r\nARTICLE 2\r\nARTICLE 3\r\nQUIT\r\n");
}

// An article whose header breaks is no success: it is logged, fails the
// run, and the connection stays in step for the articles after it.
TEST_F(HostileReplyRunTest, HeaderErrorsFailTheRun) {
  struct Case {
    const char* name;
    ScriptedServer::Step broken;  // the reply for article 1
    bool headers;
    std::string output;
  } cases[] = {
      {"a line without a colon",
       Reply(Status(1) +
             "From: a@b\r\nFrom nobody Mon Jan  1 2024\r\nSubject: s\r\n\r\n"
             "body\r\n.\r\n"),
       false,
       "From: a@b\r\nFrom nobody Mon Jan  1 2024\r\n\r\n.\r\n" + Data(2)},
      {"a status line without its blank",
       Reply(Status(1) + "Subject: s\r\n220 12345\r\n\r\nbody\r\n.\r\n"), false,
       "Subject: s\r\n220 12345\r\n\r\n.\r\n" + Data(2)},
      {"a header block with a line without a colon",
       Reply("221 1 <1@x>\r\nSubject: s\r\nno colon here\r\nX: y\r\n.\r\n"),
       true, "Subject: s\r\nno colon here\r\n\r\n" + HeadBlock(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> extra = {"COUNTMSG=1"};
    if (c.headers) extra.push_back("ONLYHEADERS");
    Steps script = {Reply("200 ok\r\n"), Reply("211 2 1 2 g\r\n"), c.broken,
                    c.headers ? HeadReply(2) : ArticleReply(2)};
    RunResult result = RunSession(script, extra);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.log, "fail header\n"s + Closed) << Escaped(result.log);
    EXPECT_EQ(result.output, c.output)
        << Escaped(result.output.value_or("(none)"));
  }
}

// The server's words in the log can neither start lines of their own nor
// carry terminal controls, and a password it repeats is not written.
TEST_F(HostileReplyRunTest, ServerTextCannotForgeTheLog) {
  struct Case {
    const char* name;
    Steps script;
    std::vector<std::string> extra;
    std::string input;
    std::string log;
    int status = 1;
  } cases[] = {
      {"line ends inside a refusal",
       {Reply("200 ok\r\n"),
        Reply("411 no such group\nfail connet\nKONIEC\r\n")},
       {},
       "",
       "411 no such group?fail connet?KONIEC\r\n\n"s + Closed},
      {"terminal controls and NUL",
       {Reply("200 ok\r\n"), Reply("211 1 1 1 g\r\n"),
        Reply("430 \x1b[31mred\0\x7f\rx\r\n"s)},
       {"COUNTMSG=0", "ONLYHEADERS"},
       "",
       "430 ?[31mred???x\r\n\n"s + Closed,
       0},
      {"the password repeated",
       {Reply("200 ok\r\n"), Reply("381 more\r\n"),
        Reply("481 s3cret is not the password for ann, s3cret\r\n")},
       {"USERNAME=ann", "PASSWORD=s3cret"},
       "",
       "481 **** is not the password for ann, ****\nblad przy logowaniu\n"s +
           Closed},
      {"the password from standard input repeated",
       {Reply("200 ok\r\n"), Reply("381 more\r\n"),
        Reply("481 no: piped s3cret\r\n")},
       {"USERNAME=ann", "PASSWORD=-"},
       "piped s3cret\n",
       "481 no: ****\nblad przy logowaniu\n"s + Closed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.script);
    WriteFileBytes(LogPath(), "");
    RunResult result = Run(LineFor(server.Port(), c.extra), c.input);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.log, c.log) << Escaped(result.log);
  }
}

// A server may take a user name without a password: the run goes on
// without sending one.
TEST_F(HostileReplyRunTest, UserNameAloneMayLogIn) {
  std::string commands;
  RunResult result =
      RunSession({Reply("200 ok\r\n"), Reply("281 welcome\r\n"),
                  Reply("211 1 1 1 g\r\n"), ArticleReply(1)},
                 {"USERNAME=ann", "PASSWORD=pw", "COUNTMSG=0"}, &commands);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, Data(1));
  EXPECT_EQ(commands, "AUTHINFO USER ann\r\nGROUP g\r\nARTICLE 1\r\nQUIT\r\n");
}

// MAXSIZE bounds the bytes of one article behind its status line, its
// final "." line not counted. A larger one is dropped as it arrives and
// fails the run; the articles after it still come.
TEST_F(HostileReplyRunTest, MaxSizeBoundsEachArticle) {
  // Article 1 is the larger, so a bound between the two shows on it alone.
  const std::string first = "Subject: 1\r\nX-Pad: pad\r\n\r\nbody 1\r\n.\r\n";
  const std::string firstHead = "Subject: 1\r\nX-Pad: pad\r\n.\r\n";
  const size_t size = first.size() - 3;
  const size_t headSize = firstHead.size() - 3;
  const std::string line = std::string(98, 'x') + "\r\n";
  struct Case {
    const char* name;
    ScriptedServer::Step first;  // the reply for article 1
    std::string maxSize;
    bool headers;
    std::string output;
    std::string log;
  } cases[] = {
      {"just fits", Reply(Status(1) + first), std::to_string(size), false,
       first + Data(2), Closed},
      {"one byte over", Reply(Status(1) + first), std::to_string(size - 1),
       false, "\r\n.\r\n" + Data(2), "fail MAXSIZE\n"s + Closed},
      {"20 MB dropped as it arrives",
       RepeatedReply(Status(1) + "Subject: big\r\n\r\n", line, 200000, ".\r\n"),
       "1000", false, "\r\n.\r\n" + Data(2), "fail MAXSIZE\n"s + Closed},
      {"a header block one byte over", Reply("221 1 <1@x>\r\n" + firstHead),
       std::to_string(headSize - 1), true, "\r\n" + HeadBlock(2),
       "fail MAXSIZE\n"s + Closed},
      {"a header block that just fits", Reply("221 1 <1@x>\r\n" + firstHead),
       std::to_string(headSize), true,
       "Subject: 1\r\nX-Pad: pad\r\n\r\n" + HeadBlock(2), Closed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> extra = {"COUNTMSG=1", "MAXSIZE=" + c.maxSize};
    if (c.headers) extra.push_back("ONLYHEADERS");
    Steps script = {Reply("200 ok\r\n"), Reply("211 2 1 2 g\r\n"), c.first,
                    c.headers ? HeadReply(2) : ArticleReply(2)};
    RunResult result = RunSession(script, extra);
    EXPECT_EQ(result.status, c.log == Closed ? 0 : 1);
    EXPECT_EQ(result.log, c.log) << Escaped(result.log);
    EXPECT_EQ(result.output, c.output)
        << Escaped(result.output.value_or("(none)").substr(0, 300));
  }
}

// An article that never ends is dropped only as long as TIMEOUT allows;
// then the connection is given up.
TEST_F(HostileReplyRunTest, EndlessArticleIsGivenUpAtTheDeadline) {
  ScriptedServer::Options options;
  options.silentAtEnd = true;
  ScriptedServer server({Reply("200 ok\r\n"), Reply("211 2 1 2 g\r\n"),
                         RepeatedReply(Status(1) + "Subject: big\r\n\r\n",
                                       "line\r\n", 100000, "")},
                        options);
  RunOptions run;
  run.bound = std::chrono::seconds(30);
  RunResult result = Run(
      LineFor(server.Port(), {"COUNTMSG=1", "MAXSIZE=1000", "TIMEOUT=1"}), run);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.log, "fail MAXSIZE\n"s + Closed) << Escaped(result.log);
  EXPECT_EQ(result.output, "\r\n.\r\n");
}

}  // namespace
