#include <string>
#include <vector>

#include "tests/support/RunFixture.h"
#include "tests/support/ScriptedServer.h"

namespace {

std::string Article(int number, const std::string& body = "") {
  std::string n = std::to_string(number);
  return "220 " + n + " <" + n + "@x>\r\nSubject: " + n + "\r\n\r\n" +
         (body.empty() ? "line of " + n + "\r\n..dotted\r\n" : body) + ".\r\n";
}

std::string Head(int number) {
  std::string n = std::to_string(number);
  return "221 " + n + " <" + n + "@x>\r\nSubject: " + n + "\r\n.\r\n";
}

struct Session {
  const char* name;
  std::vector<ScriptedServer::Step> script;
  std::vector<std::string> extra;
  int status;  // the header error of article 7 fails a run, as a break does
  size_t dropAfter = SIZE_MAX;
};

// Requests sent ahead of their replies must not change anything a user
// sees: the same output file, log lines, status and commands as one request
// at a time, also for refusals, numbers never sent, header errors and a
// connection that breaks.
using PipelineRunTest = RunFixture;

TEST_F(PipelineRunTest, PipelinedRunsMatchOneRequestAtATime) {
  std::vector<ScriptedServer::Step> articles = {Reply("200 ok\r\n"),
                                                Reply("211 12 1 12 g\r\n")};
  for (int number = 1; number <= 12; ++number) {
    if (number == 4) {
      articles.push_back(Reply("423 no such article\r\n"));
    } else if (number == 7) {
      articles.push_back(
          Reply("220 7\r\nno colon here\r\nrest\r\n\r\nbody\r\n.\r\n"));
    } else {
      articles.push_back(Reply(Article(number)));
    }
  }
  std::vector<ScriptedServer::Step> heads = {Reply("200 ok\r\n"),
                                             Reply("211 12 1 12 g\r\n")};
  for (int number = 1; number <= 12; ++number) {
    heads.push_back(Reply(number == 5 ? "423 no\r\n" : Head(number)));
  }
  size_t greetingAndGroup = std::string("200 ok\r\n211 12 1 12 g\r\n").size();

  std::vector<Session> sessions = {
      {"articles", articles, {"COUNTMSG=20"}, 1},
      {"headers", heads, {"COUNTMSG=20", "ONLYHEADERS"}, 0},
      {"broken in the third article",
       articles,
       {"COUNTMSG=20"},
       1,
       greetingAndGroup + 2 * Article(1).size() + 20},
      {"broken in a status line",
       heads,
       {"COUNTMSG=20", "ONLYHEADERS"},
       1,
       greetingAndGroup + 3 * Head(1).size() + 2},
  };
  for (const Session& session : sessions) {
    SCOPED_TRACE(session.name);
    std::vector<RunResult> results;
    std::vector<std::string> commands;
    for (const char* depth : {"PIPELINE=1", "PIPELINE=16"}) {
      ScriptedServer::Options options;
      options.dropAfter = session.dropAfter;
      ScriptedServer server(session.script, options);
      std::vector<std::string> line = LineFor(server.Port(), {depth});
      line.insert(line.end(), session.extra.begin(), session.extra.end());
      WriteFileBytes(LogPath(), "");
      results.push_back(Run(line));
      commands.push_back(server.Received());
    }
    EXPECT_EQ(results[0].status, results[1].status);
    EXPECT_EQ(results[0].log, results[1].log);
    EXPECT_EQ(results[0].output, results[1].output);
    EXPECT_EQ(results[0].status, session.status);
    if (session.dropAfter == SIZE_MAX) {
      EXPECT_EQ(commands[0], commands[1]);
    }
  }
}

// A deep window is topped up by halves; across many refills the run still
// asks for every article once, in order, and writes what one request at a
// time writes.
TEST_F(PipelineRunTest, ADeepWindowRefilledManyTimesMatchesOneAtATime) {
  constexpr int Count = 1000;
  std::vector<ScriptedServer::Step> script = {
      Reply("200 ok\r\n"), Reply("211 1000 1 1000 g\r\n")};
  for (int number = 1; number <= Count; ++number) {
    script.push_back(Reply(Article(number)));
  }
  std::vector<RunResult> results;
  std::vector<std::string> commands;
  for (const char* depth : {"PIPELINE=1", "PIPELINE=256"}) {
    SCOPED_TRACE(depth);
    ScriptedServer server(script);
    WriteFileBytes(LogPath(), "");
    results.push_back(Run(LineFor(server.Port(), {depth, "COUNTMSG=999"})));
    EXPECT_EQ(results.back().status, 0) << results.back().standardError;
    commands.push_back(server.Received());
  }
  EXPECT_EQ(results[0].log, results[1].log);
  EXPECT_EQ(results[0].output, results[1].output);
  EXPECT_EQ(commands[0], commands[1]);
  EXPECT_TRUE(commands[1].ends_with("ARTICLE 1000\r\nQUIT\r\n"));
}

// With requests in flight QUIT goes out right behind the last request, so
// that the server's close, not an acknowledgement, ends the last reply: a
// server that answers the last request only once QUIT has arrived is
// answered in full, within the reply bound.
TEST_F(PipelineRunTest, QuitGoesOutBehindTheLastRequest) {
  const std::string commands =
      "GROUP g\r\nARTICLE 1\r\nARTICLE 2\r\nARTICLE 3\r\nQUIT\r\n";
  for (bool headers : {false, true}) {
    SCOPED_TRACE(headers ? "headers" : "articles");
    auto reply = [headers](int number) {
      return headers ? Head(number) : Article(number);
    };
    ScriptedServer::Step last = Reply(reply(3));
    last.until = "QUIT\r\n";
    ScriptedServer server({Reply("200 ok\r\n"), Reply("211 3 1 3 g\r\n"),
                           Reply(reply(1)), Reply(reply(2)), last});
    std::vector<std::string> line =
        LineFor(server.Port(), {"COUNTMSG=2", "PIPELINE=4", "TIMEOUT=5"});
    if (headers) line.push_back("ONLYHEADERS");
    WriteFileBytes(LogPath(), "");
    RunResult result = Run(line);
    EXPECT_EQ(result.status, 0) << result.standardError;
    EXPECT_EQ(result.log, Closed) << Escaped(result.log);
    // Article 3 as it lands: without its status line; of a header block
    // the empty line in place of the dot line.
    const std::string third = reply(3).substr(reply(3).find("\r\n") + 2);
    const std::string written =
        headers ? third.substr(0, third.size() - 3) + "\r\n" : third;
    EXPECT_TRUE(result.output.value_or("").ends_with(written))
        << Escaped(result.output.value_or("(none)"));
    EXPECT_EQ(server.Received(), headers ? "GROUP g\r\nHEAD 1\r\nHEAD 2\r\n"
                                           "HEAD 3\r\nQUIT\r\n"
                                         : commands);
  }
}

}  // namespace
