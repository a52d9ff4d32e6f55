#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "nntp/ActiveList.h"
#include "nntp/Buffers.h"
#include "tests/nntp/ClientFixture.h"

namespace {

constexpr char Greeting[] = "200 ready\r\n";
constexpr char TwoGroups[] =
    "215 list follows\r\n"
    "local.a 12 3 y\r\n"
    "local.b 0000000010 0000000001 m\r\n"
    ".\r\n";

std::string Shown(const ActiveList& list) {
  std::string shown;
  for (const ActiveGroup& group : list.groups) {
    shown += group.name + " " + std::to_string(group.high) + " " +
             std::to_string(group.low) + " " + group.status + "\n";
  }
  for (const std::string& name : list.unsafeNames) {
    shown += "unsafe " + testing::PrintToString(name) + "\n";
  }
  return shown;
}

class ListActiveTest : public ClientFixture {
 protected:
  // Lists with `wildmat` and gives what came; `result` gets the result.
  std::string Listed(std::string_view wildmat, int32_t* result = nullptr) {
    ActiveList list;
    int32_t listed = client.ListActive(wildmat, list);
    if (result) *result = listed;
    return Shown(list) + (list.matchedByServer ? "by server\n" : "");
  }
};

// The wildmat travels in one command; the list is read to its dot mark
// wherever the pieces are cut, and the next command finds its own reply.
TEST_F(ListActiveTest, ListIsReadAndTheSessionStaysInStep) {
  struct Case {
    const char* name;
    size_t segmentSize;
    uint32_t seed;
  } cases[] = {{"whole", 0, 0},
               {"single bytes", 1, 0},
               {"pieces of 4", 4, 0},
               {"random pieces", 7, 19}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer::Options options;
    options.segmentSize = c.segmentSize;
    options.randomSeed = c.seed;
    Serve({Reply(Greeting), Reply(TwoGroups),
           Reply("215 list\r\n..dotted 5 4 n\r\n.\r\n")},
          options);
    int32_t result = 0;
    EXPECT_EQ(Listed("local.*,!local.c", &result),
              "local.a 12 3 y\nlocal.b 10 1 m\nby server\n");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Listed("x.*", &result), "unsafe \".dotted\"\nby server\n");
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(client.connectionLost);
    EXPECT_EQ(Sent(), "LIST ACTIVE local.*,!local.c\r\nLIST ACTIVE x.*\r\n");
    EXPECT_EQ(Log(), "");
  }
}

// A server that does not take the argument is asked for its whole list;
// one that refuses the list leaves its reply in the log and the session
// in step.
TEST_F(ListActiveTest, RefusedArgumentFallsBackToTheWholeList) {
  struct Case {
    const char* name;
    std::vector<std::string> replies;
    int32_t result;
    const char* listed;
    const char* sent;
    const char* log;
  } cases[] = {
      {"501",
       {"501 syntax error\r\n", TwoGroups},
       1,
       "local.a 12 3 y\nlocal.b 10 1 m\n",
       "LIST ACTIVE a.*\r\nLIST ACTIVE\r\n",
       ""},
      {"503",
       {"503 no wildmat here\r\n", TwoGroups},
       1,
       "local.a 12 3 y\nlocal.b 10 1 m\n",
       "LIST ACTIVE a.*\r\nLIST ACTIVE\r\n",
       ""},
      {"the whole list refused too",
       {"501 syntax error\r\n", "503 no list\r\n"},
       0,
       "",
       "LIST ACTIVE a.*\r\nLIST ACTIVE\r\n",
       "503 no list\r\n\n"},
      {"480 is no reason to ask again",
       {"480 login first\r\n"},
       0,
       "",
       "LIST ACTIVE a.*\r\n",
       "480 login first\r\n\n"},
      {"502",
       {"502 not for you\r\n"},
       0,
       "",
       "LIST ACTIVE a.*\r\n",
       "502 not for you\r\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ScriptedServer::Step> script = {Reply(Greeting)};
    for (const std::string& reply : c.replies) script.push_back(Reply(reply));
    script.push_back(Reply(TwoGroups));
    std::remove(LogFilePath.c_str());
    Serve(script);
    int32_t result = -1;
    EXPECT_EQ(Listed("a.*", &result), c.listed);
    EXPECT_EQ(result, c.result);
    EXPECT_FALSE(client.connectionLost);
    // The next list is the next reply: nothing of the last one was left.
    EXPECT_EQ(Listed("b.*"), "local.a 12 3 y\nlocal.b 10 1 m\nby server\n");
    EXPECT_EQ(Escaped(Sent()),
              Escaped(std::string(c.sent) + "LIST ACTIVE b.*\r\n"));
    EXPECT_EQ(Escaped(Log()), Escaped(c.log));
  }
}

// A wildmat no command line can carry is matched by the caller instead.
TEST_F(ListActiveTest, WildmatThatCannotTravelAsksForTheWholeList) {
  const std::string tooLong(500, 'a');
  const std::string fits(MaxCommandLength - 14, 'a');
  struct Case {
    const char* name;
    std::string wildmat;
    std::string sent;
  } cases[] = {
      {"none", "", "LIST ACTIVE\r\n"},
      {"too long", tooLong, "LIST ACTIVE\r\n"},
      {"just fits", fits, "LIST ACTIVE " + fits + "\r\n"},
      {"a line end", "a\r\nQUIT", "LIST ACTIVE\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Serve({Reply(Greeting), Reply(TwoGroups)});
    ActiveList list;
    EXPECT_EQ(client.ListActive(c.wildmat, list), 1);
    EXPECT_EQ(list.matchedByServer, c.name == std::string("just fits"));
    EXPECT_EQ(list.groups.size(), 2u);
    EXPECT_EQ(Escaped(Sent()), Escaped(c.sent));
  }
}

// A list the program cannot read is a server it no longer follows: a
// status line that answers something else, a line that is no group, a
// reply cut off by the end of the connection.
TEST_F(ListActiveTest, MalformedOrCutRepliesLoseTheConnection) {
  struct Case {
    const char* name;
    std::string reply;
    ConnectionLoss loss;
    const char* log;
  } cases[] = {
      {"another command's reply", "211 3 1 3 local.a\r\n",
       ConnectionLoss::OutOfStep, "fail out of step\n"},
      {"no status line", "local.a 1 1 y\r\n.\r\n", ConnectionLoss::OutOfStep,
       "fail out of step\n"},
      {"three fields", "215 list\r\nlocal.a 12 3\r\n.\r\n",
       ConnectionLoss::OutOfStep, "fail out of step\n"},
      {"five fields", "215 list\r\nlocal.a 12 3 y z\r\n.\r\n",
       ConnectionLoss::OutOfStep, "fail out of step\n"},
      {"a counter that is no number", "215 list\r\nlocal.a 1x 3 y\r\n.\r\n",
       ConnectionLoss::OutOfStep, "fail out of step\n"},
      {"a negative counter", "215 list\r\nlocal.a 12 -3 y\r\n.\r\n",
       ConnectionLoss::OutOfStep, "fail out of step\n"},
      {"a counter past 64 bits",
       "215 list\r\nlocal.a 18446744073709551616 1 y\r\n.\r\n",
       ConnectionLoss::OutOfStep, "fail out of step\n"},
      {"an empty line", "215 list\r\nlocal.a 1 1 y\r\n\r\n.\r\n",
       ConnectionLoss::OutOfStep, "fail out of step\n"},
      {"cut in a line", "215 list\r\nlocal.a 1 1 y\r\nlocal.b 2",
       ConnectionLoss::Closed, "fail LIST ACTIVE\n"},
      {"cut in the mark", "215 list\r\nlocal.a 1 1 y\r\n.\r",
       ConnectionLoss::Closed, "fail LIST ACTIVE\n"},
      {"cut in the status line", "215 li", ConnectionLoss::Closed,
       "fail LIST ACTIVE\n"},
      {"no reply at all", "", ConnectionLoss::Closed, "fail LIST ACTIVE\n"},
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
    EXPECT_EQ(Sent(), "LIST ACTIVE local.*\r\n");
  }
}

// Names that could lead a path out of its directory, or hold control
// bytes, are left out of the list and handed back to be reported; the
// rest of the list is kept.
TEST_F(ListActiveTest, UnsafeNamesAreKeptOutAndReported) {
  Serve({Reply(Greeting), Reply("215 list\r\n"
                                "local.a 1 1 y\r\n"
                                ".../etc 1 1 y\r\n"
                                "a/b 1 1 y\r\n"
                                "a..b 1 1 y\r\n"
                                "...hidden 1 1 y\r\n"
                                "a\x01"
                                "b 1 1 y\r\n"
                                "pl.\xc3\xa9t\xc3\xa9 7 6 n\r\n"
                                "a.b. 1 1 =local.a\r\n"
                                ".\r\n")});
  int32_t result = 0;
  EXPECT_EQ(Listed("*", &result),
            "local.a 1 1 y\n"
            "pl.\xc3\xa9t\xc3\xa9 7 6 n\n"
            "a.b. 1 1 =local.a\n"
            "unsafe \"../etc\"\n"
            "unsafe \"a/b\"\n"
            "unsafe \"a..b\"\n"
            "unsafe \"..hidden\"\n"
            "unsafe \"a\\x1\" \"b\"\n"
            "by server\n");
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(client.connectionLost);
  EXPECT_EQ(Log(), "");
}

}  // namespace
