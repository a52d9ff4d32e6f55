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

// Bytes behind a finished reply that no command asked for mean the server
// is out of step with its commands: the next command is not sent, and the
// connection is lost. The bytes may lie in the client's own buffer, only
// in what the socket library read ahead behind it, or in both.
TEST_F(ExchangeTest, BytesNoCommandAskedForPutTheSessionOutOfStep) {
  std::string many;
  while (many.size() < 3 * StatusReceiveLimit) many += "423 stray\r\n";
  // A reply that fills the client's buffer to its last byte.
  std::string filling = "211 1 7 7 a.b ";
  filling += std::string(StatusReceiveLimit - filling.size() - 2, 'x') + "\r\n";
  struct Case {
    const char* name;
    std::string reply;  // to the first GROUP, stray bytes included
    std::string shown;  // the stray line left in replyBuffer
  } cases[] = {
      {"in the client's buffer", "211 1 7 7 a.b\r\n423 stray\r\n",
       "423 stray\r\n"},
      {"only in the read-ahead", filling + "423 stray\r\n", "423 stray\r\n"},
      {"in both", "211 1 7 7 a.b\r\n" + many, "423 stray\r\n"},
      {"a line without its end", "211 1 7 7 a.b\r\n42", "42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(LogFilePath, "");
    ScriptedServer scripted(
        {Reply("200 ready\r\n"), Reply(c.reply), Reply("211 2 1 2 c.d\r\n")});
    NntpClient fresh;
    fresh.server = "127.0.0.1";
    fresh.port = scripted.Port();
    ASSERT_EQ(fresh.Connect(), 1);
    EXPECT_EQ(fresh.Group("a.b"), 1);
    EXPECT_EQ(fresh.Group("c.d"), 0);
    EXPECT_EQ(fresh.lostBecause, ConnectionLoss::OutOfStep);
    EXPECT_EQ(std::string(replyBuffer), c.shown);
    EXPECT_EQ(fresh.lastArticle, 7u);
    EXPECT_EQ(Log(), "fail out of step\nfail GROUP\n");
    fresh.socketBase->shutdown(fresh.sock, BSD_SHUT_RDWR);
    fresh.socketBase->CloseSocket(fresh.sock);
    EXPECT_EQ(scripted.Received(), "GROUP a.b\r\n");
  }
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
