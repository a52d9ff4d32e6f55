#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/RunFixture.h"
#include "tests/support/ScriptedServer.h"

namespace {

using namespace std::string_literals;

struct Session {
  const char* name;
  std::vector<ScriptedServer::Step> script;
  std::vector<std::string> extra;
  std::string output;
  std::string log;
  std::string commands;
  int status;
};

// Replies whose marks, stuffed dots, empty bodies, header errors and odd
// bytes are cut anywhere when they arrive in pieces.
std::vector<ScriptedServer::Step> Articles() {
  return {
      Reply("200 ok\r\n"),
      Reply("381 more\r\n"),
      Reply("281 ok\r\n"),
      Reply("211 6 1 6 g\r\n"),
      Reply("220 1 <1@x>\r\nSubject: one\r\n\r\n"
            "line\r\n..dotted\r\n..\r\n.\r\n"),
      Reply("220 2 <2@x>\r\nSubject: empty\r\n\r\n.\r\n"),
      Reply("423 no such article\r\n"),
      Reply("220 4 <4@x>\r\nSubject: s\r\nno colon here\r\nFrom: a\r\n\r\n"
            "body\r\n.\r\n"),
      Reply("220 5 <5@x>\r\nSubject: \0bin\xff\r\n\r\n"
            "nul\0 byte\r\nbare\rCR and bare\nLF\r\n.\r\n"s),
      Reply("220 6 <6@x>\r\nSubject: six\r\n\r\n"
            "\r\n\r\n..\r\n...\r\nend\r\n.\r\n"),
  };
}

const std::string ArticleBlocks =
    "Subject: one\r\n\r\nline\r\n..dotted\r\n..\r\n.\r\n"
    "Subject: empty\r\n\r\n.\r\n"
    "\r\n.\r\n"
    "Subject: s\r\nno colon here\r\n\r\n.\r\n"
    "Subject: \0bin\xff\r\n\r\n"
    "nul\0 byte\r\nbare\rCR and bare\nLF\r\n.\r\n"s
    "Subject: six\r\n\r\n\r\n\r\n..\r\n...\r\nend\r\n.\r\n";

const std::string ArticleCommands =
    "AUTHINFO USER ann\r\nAUTHINFO PASS pw\r\nGROUP g\r\n"
    "ARTICLE 1\r\nARTICLE 2\r\nARTICLE 3\r\n"
    "ARTICLE 4\r\nARTICLE 5\r\nARTICLE 6\r\nQUIT\r\n";

std::vector<Session> Sessions() {
  return {
      {"articles",
       Articles(),
       {"USERNAME=ann", "PASSWORD=pw", "COUNTMSG=5"},
       ArticleBlocks,
       "fail header\nCLOSE\nKONIEC\n",
       ArticleCommands,
       1},
      {"articles pipelined",
       Articles(),
       {"USERNAME=ann", "PASSWORD=pw", "COUNTMSG=5", "PIPELINE=4"},
       ArticleBlocks,
       "fail header\nCLOSE\nKONIEC\n",
       ArticleCommands,
       1},
      {"headers",
       {Reply("200 ok\r\n"), Reply("211 3 1 3 g\r\n"),
        Reply("221 1 <1@x>\r\nSubject: one\r\nFrom: a\r\n.\r\n"),
        Reply("423 no such\0 article\r\n"s),
        Reply("221 3 <3@x>\r\nSubject: \x80\xff\0\r\n.\r\n"s)},
       {"ONLYHEADERS", "COUNTMSG=2"},
       "Subject: one\r\nFrom: a\r\n\r\n\r\nSubject: \x80\xff\0\r\n\r\n"s,
       "423 no such? article\r\n\nCLOSE\nKONIEC\n",
       "GROUP g\r\nHEAD 1\r\nHEAD 2\r\nHEAD 3\r\nQUIT\r\n",
       0},
  };
}

using SplitDeliveryRunTest = RunFixture;

struct Delivery {
  const char* name;
  size_t segmentSize;
  uint32_t seed;
};

// However the replies are cut into segments, the run leaves the same bytes
// as when each reply arrives in one piece.
TEST_F(SplitDeliveryRunTest, EverySplitGivesTheSameRunAsWholeReplies) {
  const Delivery deliveries[] = {
      {"whole", 0, 0},
      {"one byte per segment", 1, 0},
      {"random sizes 1..3", 3, 99},
      {"random sizes 1..7", 7, 1},
      {"random sizes 1..40", 40, 20240611},
  };
  for (const Session& session : Sessions()) {
    SCOPED_TRACE(session.name);
    RunResult whole;
    for (const Delivery& delivery : deliveries) {
      SCOPED_TRACE(std::string(delivery.name) + ", seed " +
                   std::to_string(delivery.seed));
      ScriptedServer::Options options;
      options.segmentSize = delivery.segmentSize;
      options.randomSeed = delivery.seed;
      ScriptedServer server(session.script, options);
      std::vector<std::string> line = LineFor(server.Port(), session.extra);
      WriteFileBytes(LogPath(), "");
      RunResult result = Run(line);
      EXPECT_EQ(server.Received(), session.commands);
      if (delivery.segmentSize == 0) {
        whole = result;
        EXPECT_EQ(result.status, session.status);
        EXPECT_EQ(result.output, session.output)
            << Escaped(result.output.value_or(""));
        EXPECT_EQ(result.log, session.log) << Escaped(result.log);
        continue;
      }
      EXPECT_EQ(result.status, whole.status);
      EXPECT_EQ(result.output, whole.output)
          << Escaped(result.output.value_or(""));
      EXPECT_EQ(result.log, whole.log) << Escaped(result.log);
    }
  }
}

}  // namespace
