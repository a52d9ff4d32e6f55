#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "nntp/ActiveList.h"
#include "nntp/Buffers.h"
#include "tests/nntp/ClientFixture.h"

namespace {

constexpr char Greeting[] = "200 ready\r\n";
constexpr char OneGroup[] = "215 descriptions\r\nlocal.a\tA.\r\n.\r\n";

class ListNewsgroupsTest : public ClientFixture {
 protected:
  // Lists with `wildmat` and gives what came, a "name|description" line
  // each; `result` gets the result.
  std::string Listed(std::string_view wildmat, int32_t* result = nullptr) {
    std::vector<GroupDescription> groups = {{"old", "left over"}};
    int32_t listed = client.ListNewsgroups(wildmat, groups);
    if (result) *result = listed;
    std::string shown;
    for (const GroupDescription& group : groups) {
      shown += group.name + "|" + group.description + "\n";
    }
    return shown;
  }
};

// The name ends at the first blank and the description starts behind the
// whole run of blanks, TABs or spaces, and keeps its own; wherever the
// pieces are cut, a doubled dot is no end mark, names that cannot name a
// file are left out, and the next command finds its own reply.
TEST_F(ListNewsgroupsTest, DescriptionsAreReadAndTheSessionStaysInStep) {
  const std::string list =
      "215 descriptions\r\n"
      "local.tabs\t\t\tRuns of TABs, as INN writes them.\r\n"
      "local.spaces  \t A mixed run.\r\n"
      "local.blanks\tInner  blanks\tand a TAB stay.\r\n"
      "local.empty\t\r\n"
      "local.bare\r\n"
      "..\tA doubled dot.\r\n"
      "...hidden\tx\r\n"
      "a/b\tx\r\n"
      "a..b\tx\r\n"
      "\r\n"
      "local.last\t.Dotted? Only at the line start.\r\n"
      ".\r\n";
  const std::string expected =
      "local.tabs|Runs of TABs, as INN writes them.\n"
      "local.spaces|A mixed run.\n"
      "local.blanks|Inner  blanks\tand a TAB stay.\n"
      "local.empty|\n"
      "local.bare|\n"
      "local.last|.Dotted? Only at the line start.\n";
  struct Case {
    const char* name;
    size_t segmentSize;
    uint32_t seed;
  } cases[] = {{"whole", 0, 0},
               {"single bytes", 1, 0},
               {"pieces of 4", 4, 0},
               {"random pieces", 7, 23}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer::Options options;
    options.segmentSize = c.segmentSize;
    options.randomSeed = c.seed;
    Serve({Reply(Greeting), Reply(list), Reply("215 none\r\n.\r\n"),
           Reply(OneGroup)},
          options);
    int32_t result = 0;
    EXPECT_EQ(Listed("local.*", &result), expected);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Listed("x.*", &result), "");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Listed("local.a", &result), "local.a|A.\n");
    EXPECT_FALSE(client.connectionLost);
    EXPECT_EQ(Sent(),
              "LIST NEWSGROUPS local.*\r\nLIST NEWSGROUPS x.*\r\n"
              "LIST NEWSGROUPS local.a\r\n");
    EXPECT_EQ(Log(), "");
  }
}

// Without a wildmat, or with one that no command line can carry, the
// descriptions of every group are asked for.
TEST_F(ListNewsgroupsTest, WildmatThatCannotTravelAsksForEveryGroup) {
  const std::string tooLong(500, 'a');
  const std::string fits(MaxCommandLength - 18, 'a');
  struct Case {
    const char* name;
    std::string wildmat;
    std::string sent;
  } cases[] = {
      {"none", "", "LIST NEWSGROUPS\r\n"},
      {"too long", tooLong, "LIST NEWSGROUPS\r\n"},
      {"just fits", fits, "LIST NEWSGROUPS " + fits + "\r\n"},
      {"a line end", "a\r\nQUIT", "LIST NEWSGROUPS\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Serve({Reply(Greeting), Reply(OneGroup)});
    EXPECT_EQ(Listed(c.wildmat), "local.a|A.\n");
    EXPECT_EQ(Escaped(Sent()), Escaped(c.sent));
  }
}

// Descriptions are only decoration: a server that keeps none (503), or
// refuses the list for any reason, leaves the session in step and the log
// untouched, and the next command is answered in turn.
TEST_F(ListNewsgroupsTest, RefusalIsNoFailure) {
  for (const char* refusal :
       {"503 no descriptions here\r\n", "501 syntax error\r\n",
        "480 login first\r\n", "502 not for you\r\n", "400 going away\r\n"}) {
    SCOPED_TRACE(refusal);
    std::remove(LogFilePath.c_str());
    Serve({Reply(Greeting), Reply(refusal), Reply(OneGroup)});
    int32_t result = -1;
    EXPECT_EQ(Listed("local.*", &result), "");
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(client.connectionLost);
    EXPECT_EQ(Listed("local.a"), "local.a|A.\n");
    EXPECT_EQ(Sent(), "LIST NEWSGROUPS local.*\r\nLIST NEWSGROUPS local.a\r\n");
    EXPECT_EQ(Log(), "");
  }
}

// A reply the program cannot follow loses the connection: a status line
// that answers something else, or a list cut off by the connection's end.
TEST_F(ListNewsgroupsTest, MalformedOrCutRepliesLoseTheConnection) {
  struct Case {
    const char* name;
    std::string reply;
    ConnectionLoss loss;
    const char* log;
  } cases[] = {
      {"another command's reply", "211 3 1 3 local.a\r\n",
       ConnectionLoss::OutOfStep, "fail out of step\n"},
      {"no status line", "local.a\tA.\r\n.\r\n", ConnectionLoss::OutOfStep,
       "fail out of step\n"},
      {"cut in a line", "215 list\r\nlocal.a\tA.\r\nlocal.b\tB",
       ConnectionLoss::Closed, "fail LIST NEWSGROUPS\n"},
      {"cut in the mark", "215 list\r\nlocal.a\tA.\r\n.\r",
       ConnectionLoss::Closed, "fail LIST NEWSGROUPS\n"},
      {"cut in the status line", "215 li", ConnectionLoss::Closed,
       "fail LIST NEWSGROUPS\n"},
      {"no reply at all", "", ConnectionLoss::Closed, "fail LIST NEWSGROUPS\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(LogFilePath.c_str());
    // The server ends its side after the last step.
    Serve({Reply(Greeting), Reply(c.reply)});
    int32_t result = -1;
    EXPECT_EQ(Listed("local.*", &result), "");
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(client.connectionLost);
    EXPECT_EQ(client.lostBecause, c.loss);
    EXPECT_EQ(Log(), c.log);
    EXPECT_EQ(Sent(), "LIST NEWSGROUPS local.*\r\n");
  }
}

}  // namespace
