#include "nntp/GroupReply.h"
#include "tests/nntp/ClientFixture.h"

namespace {

struct Counters {
  uint64_t count, first, last;
  const char* info;
};

// Fields the reply does not reach keep what an earlier reply left.
TEST(GroupReplyTest, ReadsTheNumbersItReaches) {
  struct Case {
    const char* name;
    const char* reply;
    Counters expected;
  } cases[] = {
      {"whole reply", "211 15 3 17 x.y\r\n", {15, 3, 17, "x.y\r\n"}},
      {"two blanks after the count",
       "211 15  3 17 x.y\r\n",
       {15, 90, 99, "old"}},
      {"status alone", "211\r\n", {0, 90, 99, "old"}},
      {"no group name", "211 4 1 4", {4, 1, 4, "old"}},
      {"first not a number", "211 4 x 4 a\r\n", {4, 90, 99, "old"}},
      {"large numbers",
       "211 5 18446744073709551610 18446744073709551615 g\r\n",
       {5, 18446744073709551610u, 18446744073709551615u, "g\r\n"}},
      {"no count", "211 a", {0, 90, 99, "old"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GroupCounters read = ReadGroupCounters(c.reply, {80, 90, 99, "old"});
    EXPECT_EQ(read.articleCount, c.expected.count);
    EXPECT_EQ(read.firstArticle, c.expected.first);
    EXPECT_EQ(read.lastArticle, c.expected.last);
    EXPECT_EQ(read.groupInfo, c.expected.info);
  }
}

using GroupTest = ClientFixture;

// The default current article lies 20 before the last, or at the first of a
// small group; an empty group leaves it alone.
TEST_F(GroupTest, ChoosesTheDefaultCurrentArticle) {
  Serve({Reply("200 ready\r\n"), Reply("211 15 3 17 x.y\r\n"),
         Reply("211 100 1 100 x.y\r\n"), Reply("211 20 5 24 x.y\r\n"),
         Reply("211 30 1 10 x.y\r\n"), Reply("211 0 0 0 x.y\r\n")});
  client.currentArticle = 7;
  EXPECT_EQ(client.Group("x.y"), 1);
  EXPECT_EQ(client.currentArticle, 3u);
  EXPECT_EQ(client.Group("x.y"), 1);
  EXPECT_EQ(client.currentArticle, 80u);
  EXPECT_EQ(client.Group("x.y"), 1);
  EXPECT_EQ(client.currentArticle, 5u);
  EXPECT_EQ(client.Group("x.y"), 1);
  EXPECT_EQ(client.currentArticle, uint64_t{10} - 20);  // wraps below zero
  EXPECT_EQ(client.Group("x.y"), 1);
  EXPECT_EQ(client.currentArticle, uint64_t{10} - 20);
  EXPECT_EQ(Log(), "Lats = 0\n");
}

TEST_F(GroupTest, RefusalsAreLoggedAndLeaveTheCounters) {
  Serve(
      {Reply("200 ready\r\n"), Reply("411 no such group\r\n"), Reply("2\r\n")});
  client.lastArticle = 42;
  EXPECT_EQ(client.Group("no.such"), 0);
  EXPECT_EQ(client.Group("short"), 0);
  EXPECT_EQ(client.lastArticle, 42u);
  EXPECT_EQ(Log(), "411 no such group\r\n\n2\r\n\n");
}

// A name that would end the command early, or make it longer than the
// protocol allows, is never sent.
TEST_F(GroupTest, UnsafeNamesAreRefusedBeforeSending) {
  Serve({Reply("200 ready\r\n")});
  EXPECT_EQ(client.Group("a.b\r\nPOST"), 0);
  EXPECT_EQ(client.Group(std::string(600, 'g')), 0);
  EXPECT_EQ(client.Group("a.b\nc"), 0);
  EXPECT_EQ(Log(), "fail GROUP\nfail GROUP\nfail GROUP\n");
  EXPECT_EQ(Sent(), "");
}

}  // namespace
