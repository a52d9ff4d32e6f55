#include <string>

#include "nntp/Buffers.h"
#include "tests/nntp/ClientFixture.h"

namespace {

using ExchangeTest = ClientFixture;

// A status line is read up to its line end however it is cut into segments,
// and nothing of one reply is taken as part of the next.
TEST_F(ExchangeTest, SplitStatusLinesStayInStep) {
  ScriptedServer::Options options;
  options.segmentSize = 3;
  Serve({Reply("200 ready\r\n"), Reply("211 3 1 3 a.b\r\n"),
         Reply("411 no such group\r\n")},
        options);
  EXPECT_EQ(client.Group("a.b"), 1);
  EXPECT_EQ(client.lastArticle, 3u);
  EXPECT_EQ(client.Group("c.d"), 0);
  EXPECT_EQ(Log(), "411 no such group\r\n\n");
  EXPECT_EQ(Sent(), "GROUP a.b\r\nGROUP c.d\r\n");
}

// An overlong status line is cut at the buffer's limit; its rest is dropped
// instead of being read as the next reply.
TEST_F(ExchangeTest, OverlongStatusLineIsCutAndItsRestDropped) {
  std::string longLine = "411 " + std::string(3000, 'x') + "\r\n";
  Serve({Reply("200 ready\r\n"), Reply(longLine), Reply("211 1 7 7 a.b\r\n")});
  EXPECT_EQ(client.Group("a.b"), 0);
  EXPECT_EQ(client.Group("a.b"), 1);
  EXPECT_EQ(client.lastArticle, 7u);
  EXPECT_EQ(Log(), longLine.substr(0, StatusReceiveLimit) + "\n");
  EXPECT_FALSE(client.connectionLost);
}

// Bytes behind a finished reply that no command asked for are dropped
// when the next command goes out, also those the socket library read
// ahead beyond the client's own buffer.
TEST_F(ExchangeTest, BytesNoCommandAskedForAreDroppedAtTheNextCommand) {
  std::string stray;
  while (stray.size() < 3 * StatusReceiveLimit) stray += "423 stray\r\n";
  Serve({Reply("200 ready\r\n"), Reply("211 1 7 7 a.b\r\n" + stray),
         Reply("211 2 1 2 c.d\r\n")});
  EXPECT_EQ(client.Group("a.b"), 1);
  EXPECT_EQ(client.Group("c.d"), 1);
  EXPECT_EQ(client.lastArticle, 2u);
  EXPECT_EQ(Log(), "");
}

// A reply the end of the connection cut short, or never began, is a
// failed receive, not a reply of the server's own.
TEST_F(ExchangeTest, ServerClosingBeforeTheLineEndIsAFailedReceive) {
  Serve({Reply("200 ready\r\n"), Reply("211 2 1 2 a.b")});
  client.lastArticle = 9;
  EXPECT_EQ(client.Group("a.b"), 0);
  EXPECT_TRUE(client.connectionLost);
  EXPECT_EQ(client.Group("a.b"), 0);
  EXPECT_EQ(client.lastArticle, 9u);
  EXPECT_EQ(Log(), "fail GROUP\nfail GROUP\n");
}

}  // namespace
