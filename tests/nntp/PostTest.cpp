#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/Deflate.h"
#include "platform/TestHooks.h"
#include "tests/nntp/ClientFixture.h"
#include "tests/nntp/FixedSources.h"

namespace {

// 2024-03-05 07:05:03 UTC, and a random value whose low 16 bits are 3D4C.
constexpr std::time_t Time = 1709622303;
constexpr int Random = 0x1F2E3D4C;
// A bound on how long the stand-in server waits for the client.
constexpr int WaitMilliseconds = 20000;

using Sends = std::vector<std::string>;

std::string Joined(const Sends& sends) {
  std::string all;
  for (const std::string& sent : sends) all += sent;
  return all;
}

Article MakeArticle(const Sends& headerLines, const Sends& bodyLines = {},
                    const std::string& pending = "") {
  Article article;
  for (const std::string& line : headerLines) article.header.AddLine(line);
  for (const std::string& line : bodyLines) article.body.AddLine(line);
  article.body.pending = pending;
  return article;
}

class PostTest : public ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    client.email = "jan@example.org";
    client.organization = "Example Org";
    client.recipient = "ann@example.org";
    RecordSends(true);
  }
  void TearDown() override {
    RecordSends(false);
    ClientFixture::TearDown();
  }

  // A server that takes `count` postings to pl.test on one connection.
  void ServePostings(int count = 1,
                     const std::string& postReply = "340 send article\r\n") {
    std::vector<ScriptedServer::Step> script = {Reply("200 ready\r\n")};
    for (int i = 0; i < count; ++i) {
      script.push_back(Reply("211 3 1 3 pl.test\r\n"));
      script.push_back(Reply(postReply));
      script.push_back({"240 article posted\r\n", "\r\n.\r\n"});
    }
    Serve(script);
  }

  // What goes out for a posting to pl.test up to the end of its header block.
  static Sends HeaderSends(const std::string& from,
                           const std::string& references) {
    Sends sends = {"GROUP pl.test\r\n",
                   "POST\r\n",
                   from,
                   "Date: 05 Mar 24 07:05:03 GMT\r\n",
                   "Subject: Test\r\n",
                   "Organization: Example Org\r\n",
                   "Message-ID: <65E6C41F3D4C0.RV1.jan@127.0.0.1>\r\n",
                   "X-Newsreader: TRIVEN 0.4 beta MORPHOS/Native\r\n",
                   "To: ann@example.org\r\n",
                   "Newsgroups: pl.test\r\n"};
    if (!references.empty()) sends.push_back(references);
    for (const char* line :
         {"Mime-Version: 1.0\r\n",
          "Content-Type: text/plain; charset=iso-8859-2\r\n",
          "Content-Transfer-Encoding: 8bit\r\n", "X-No-Archive: yes\r\n\r\n"}) {
      sends.push_back(line);
    }
    return sends;
  }

  FixedSources sources{Time, Random};
};

TEST_F(PostTest, FullPostingOnTheWire) {
  ServePostings();
  client.fullName = "Jan Kowalski";
  Article article =
      MakeArticle({"Subject: Test", "References: <r1@example.org>"},
                  {"Hello", ".dot", "."});
  EXPECT_EQ(client.Post("pl.test", article), 0);
  EXPECT_EQ(Escaped(Sent()),
            Escaped("GROUP pl.test\r\n"
                    "POST\r\n"
                    "From: jan@example.org(Jan Kowalski)\r\n"
                    "Date: 05 Mar 24 07:05:03 GMT\r\n"
                    "Subject: Test\r\n"
                    "Organization: Example Org\r\n"
                    "Message-ID: <65E6C41F3D4C0.RV1.jan@127.0.0.1>\r\n"
                    "X-Newsreader: TRIVEN 0.4 beta MORPHOS/Native\r\n"
                    "To: ann@example.org\r\n"
                    "Newsgroups: pl.test\r\n"
                    "References: <r1@example.org>\r\n"
                    "Mime-Version: 1.0\r\n"
                    "Content-Type: text/plain; charset=iso-8859-2\r\n"
                    "Content-Transfer-Encoding: 8bit\r\n"
                    "X-No-Archive: yes\r\n"
                    "\r\n"
                    "Hello\r\n"
                    "..dot\r\n"
                    "..\r\n"
                    "\r\n"
                    ".\r\n"));
  EXPECT_EQ(Log(), "");
  EXPECT_FALSE(client.connectionLost);
}

// Every header line and every body line travels in a send call of its own,
// and the server's refusal of POST changes nothing of what follows.
TEST_F(PostTest, EachLineInASendOfItsOwn) {
  const std::string plainFrom = "From: jan@example.org\r\n";
  struct Case {
    const char* name;
    std::string fullName;
    Sends headerLines;
    Sends bodyLines;
    std::string pending;
    std::string postReply;
    std::string from;
    std::string references;
    Sends body;
  } cases[] = {
      {"no full name, no references",
       "",
       {"Subject: Test"},
       {"a", "b"},
       "",
       "340 send article\r\n",
       plainFrom,
       "",
       {"a\r\n", "b\r\n", "\r\n.\r\n"}},
      {"full name and references",
       "Jan Kowalski",
       {"Subject: Test", "References: <r1@example.org>"},
       {"a", "b"},
       "",
       "340 send article\r\n",
       "From: jan@example.org(Jan Kowalski)\r\n",
       "References: <r1@example.org>\r\n",
       {"a\r\n", "b\r\n", "\r\n.\r\n"}},
      {"dot lines",
       "",
       {"Subject: Test"},
       {".", "..x", ".a", ""},
       "",
       "340 send article\r\n",
       plainFrom,
       "",
       {"..\r\n", "...x\r\n", "..a\r\n", "\r\n", "\r\n.\r\n"}},
      {"empty body",
       "",
       {"Subject: Test"},
       {},
       "",
       "340 send article\r\n",
       plainFrom,
       "",
       {"\r\n.\r\n"}},
      // The end text carries a rest that never got its line end.
      {"pending rest",
       "",
       {"Subject: Test"},
       {"a"},
       ".tail",
       "340 send article\r\n",
       plainFrom,
       "",
       {"a\r\n", "..tail\r\n.\r\n"}},
      {"POST refused",
       "",
       {"Subject: Test"},
       {"a"},
       "",
       "440 posting not allowed\r\n",
       plainFrom,
       "",
       {"a\r\n", "\r\n.\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServePostings(1, c.postReply);
    RecordSends(true);
    client.fullName = c.fullName;
    Article article = MakeArticle(c.headerLines, c.bodyLines, c.pending);
    EXPECT_EQ(client.Post("pl.test", article), 0);
    Sends expected = HeaderSends(c.from, c.references);
    expected.insert(expected.end(), c.body.begin(), c.body.end());
    EXPECT_EQ(RecordedSends(), expected);
    EXPECT_EQ(Escaped(Sent()), Escaped(Joined(expected)));
    EXPECT_EQ(Log(), "");
  }
}

TEST_F(PostTest, DateTextIsUtc) {
  struct Case {
    std::time_t time;
    const char* expected;
  } cases[] = {
      {1709622303, "Date: 05 Mar 24 07:05:03 GMT\r\n"},
      {946684799, "Date: 31 Dec 99 23:59:59 GMT\r\n"},
      {946684800, "Date: 01 Jan 00 00:00:00 GMT\r\n"},
      {0, "Date: 01 Jan 70 00:00:00 GMT\r\n"},
      {1255083072, "Date: 09 Oct 09 10:11:12 GMT\r\n"},
  };
  ServePostings(static_cast<int>(std::size(cases)));
  Sends expected;
  for (const Case& c : cases) {
    sources.Set(c.time, Random);
    Article article = MakeArticle({"Subject: Test"});
    client.Post("pl.test", article);
    expected.push_back(c.expected);
  }
  Sends dates;
  for (const std::string& sent : RecordedSends()) {
    if (sent.starts_with("Date: ")) dates.push_back(sent);
  }
  EXPECT_EQ(dates, expected);
}

// The date and the Message-ID each read the clock, the date first.
TEST_F(PostTest, DateAndMessageIdReadTheClockInTurn) {
  ServePostings();
  static std::time_t next;
  next = 946684799;
  CurrentTime = [] { return next++; };
  Article article = MakeArticle({"Subject: Test"});
  client.Post("pl.test", article);
  Sends sent = RecordedSends();
  ASSERT_GE(sent.size(), 7u);
  EXPECT_EQ(sent[3], "Date: 31 Dec 99 23:59:59 GMT\r\n");
  EXPECT_EQ(sent[6], "Message-ID: <386D43803D4C0.RV1.jan@127.0.0.1>\r\n");
}

TEST_F(PostTest, NoSubjectStopsAfterTheGroupExchange) {
  Serve({Reply("200 ready\r\n"), Reply("211 3 1 3 pl.test\r\n")});
  Article article = MakeArticle({"References: <r1@example.org>"}, {"a"});
  EXPECT_EQ(client.Post("pl.test", article), 0);
  EXPECT_EQ(RecordedSends(), Sends{"GROUP pl.test\r\n"});
  EXPECT_EQ(Sent(), "GROUP pl.test\r\n");
  EXPECT_EQ(Log(), "");
}

TEST_F(PostTest, RefusedGroupIsLogged) {
  Serve({Reply("200 ready\r\n"), Reply("411 no such group\r\n")});
  Article article = MakeArticle({"Subject: Test"}, {"a"});
  EXPECT_EQ(client.Post("no.such", article), 0);
  EXPECT_EQ(Sent(), "GROUP no.such\r\n");
  EXPECT_EQ(Log(), "411 no such group\r\n\nfail Group()\n");
}

// The server answers GROUP, takes POST and closes with POST unread, which
// resets the connection: the receive after POST fails instead of reading an
// orderly end. A local stream pair stands in for the server, because the
// scripted server always reads to the end before it closes.
TEST_F(PostTest, FailedReceiveAfterPostIsLogged) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  client.sock = ends[0];
  std::string arrived;
  std::thread peer([&] {
    char chunk[256];
    while (arrived.find("\r\n") == std::string::npos) {
      ssize_t count = recv(ends[1], chunk, sizeof chunk, 0);
      if (count <= 0) break;
      arrived.append(chunk, static_cast<size_t>(count));
    }
    const std::string reply = "211 3 1 3 pl.test\r\n";
    send(ends[1], reply.data(), reply.size(), MSG_NOSIGNAL);
    pollfd entry{ends[1], POLLIN, 0};
    poll(&entry, 1, WaitMilliseconds);
    ssize_t count = recv(ends[1], chunk, sizeof chunk, MSG_PEEK);
    if (count > 0) arrived.append(chunk, static_cast<size_t>(count));
    close(ends[1]);
  });
  Article article = MakeArticle({"Subject: Test"}, {"a"});
  EXPECT_EQ(client.Post("pl.test", article), 0);
  peer.join();
  close(ends[0]);
  EXPECT_EQ(arrived, "GROUP pl.test\r\nPOST\r\n");
  EXPECT_EQ(RecordedSends(), (Sends{"GROUP pl.test\r\n", "POST\r\n"}));
  EXPECT_EQ(Log(), "problem z wysy\xb3\xb1k\xb1\n");
}

// A send as large as the room for gathering goes out on its own; after
// COMPRESS it must still pass the compressor, or the server cannot inflate
// anything from there on.
TEST_F(PostTest, ALongLineIsCompressedLikeTheRest) {
  std::unique_ptr<Deflate> stream = Deflate::Start();
  auto deflated = [&stream](const std::string& plain) {
    std::string wire;
    stream->Compress(plain, wire);
    return wire;
  };
  std::vector<ScriptedServer::Step> script = {
      Reply("200 ready\r\n"),
      Reply("101 Capability list:\r\nVERSION 2\r\nCOMPRESS DEFLATE\r\n.\r\n"),
      Reply("206 compression active\r\n")};
  script.back().startsCompression = true;
  script.push_back(Reply(deflated("211 3 1 3 pl.test\r\n")));
  script.push_back(Reply(deflated("340 send article\r\n")));
  script.push_back({deflated("240 article posted\r\n"), "\r\n.\r\n"});
  Serve(script);
  ASSERT_EQ(client.Compress(), 1);
  const std::string longLine(100000, 'x');
  Article article = MakeArticle({"Subject: Test"}, {longLine, "end"});
  EXPECT_EQ(client.Post("pl.test", article), 0);
  EXPECT_NE(Sent().find(longLine + "\r\nend\r\n\r\n.\r\n"), std::string::npos);
  EXPECT_EQ(Log(), "");
  EXPECT_FALSE(client.connectionLost);
}

}  // namespace
