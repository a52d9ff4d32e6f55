#include <sstream>

#include "tests/nntp/ClientFixture.h"

namespace {

class RetrievalTest : public ClientFixture {
 protected:
  // Connects to a server whose group holds articles `first` to `last`.
  void ServeGroup(std::vector<ScriptedServer::Step> replies, uint64_t first = 1,
                  uint64_t last = 3, ScriptedServer::Options options = {}) {
    std::vector<ScriptedServer::Step> script = {Reply("200 ready\r\n")};
    script.insert(script.end(), replies.begin(), replies.end());
    Serve(script, options);
    client.articleCount = last - first + 1;
    client.firstArticle = first;
    client.lastArticle = last;
    client.currentArticle = first;
  }

  template <typename Block>
  static std::string Written(const Block& block) {
    std::ostringstream out;
    block.Write(out);
    return out.str();
  }
};

constexpr char ArticleData[] =
    "Subject: hi\r\nFrom: ann\r\n\r\nHello\r\n..dots\r\n.\r\n";

// The status line stays with the retrieval; whatever follows it in the same
// segment is article text, and a reply that ends there ends the fetch.
TEST_F(RetrievalTest, StatusLineAndDataInOneSegment) {
  ServeGroup({Reply(std::string("220 1 <a@b> article\r\n") + ArticleData),
              Reply("223 1 <a@b>\r\n")});
  Article article = client.GetArticle(nullptr);
  EXPECT_EQ(article.state, Complete);
  EXPECT_EQ(article.reply, "220 1 <a@b> article\r\n");
  EXPECT_EQ(Written(article), ArticleData);
  EXPECT_FALSE(client.connectionLost);
  EXPECT_EQ(Sent(), "ARTICLE 1\r\n");
}

TEST_F(RetrievalTest, RepliesCutIntoBytesGiveTheSameArticle) {
  ScriptedServer::Options options;
  options.segmentSize = 7;
  options.randomSeed = 99;
  ServeGroup({Reply(std::string("220 1 <a@b>\r\n") + ArticleData),
              Reply(std::string("221 2 <c@d>\r\nSubject: x\r\n.\r\n"))},
             1, 3, options);
  EXPECT_EQ(Written(client.GetArticle(nullptr)), ArticleData);
  client.currentArticle = 2;
  EXPECT_EQ(Written(client.GetHeader()), "Subject: x\r\n\r\n");
  EXPECT_EQ(Sent(), "ARTICLE 1\r\nHEAD 2\r\n");
}

// Numbers go out in full: real servers count past 2^31.
TEST_F(RetrievalTest, ArticleNumbersAreSentAsFull64BitDecimals) {
  uint64_t big = (1ull << 32) + 5;
  ServeGroup({Reply("423 no\r\n"), Reply("423 no\r\n")}, big - 1, big + 1);
  client.currentArticle = big;
  client.GetArticle(nullptr);
  client.GetHeader();
  EXPECT_EQ(Sent(), "ARTICLE 4294967301\r\nHEAD 4294967301\r\n");
}

TEST_F(RetrievalTest, MissingArticleGivesAnEmptyResult) {
  ServeGroup(
      {Reply("423 no such article\r\n"), Reply("423 no such article\r\n")});
  Article article = client.GetArticle(nullptr);
  EXPECT_EQ(article.state, ReadingHeader);
  EXPECT_EQ(article.reply, "");
  EXPECT_EQ(Written(article), "\r\n.\r\n");
  EXPECT_EQ(Written(client.GetHeader()), "\r\n");
  // Only the header fetch logs the refusal, line end included.
  EXPECT_EQ(Log(), "423 no such article\r\n\n");
  EXPECT_FALSE(client.connectionLost);
}

TEST_F(RetrievalTest, RangeFailuresSendNothing) {
  ServeGroup({Reply("221 7\r\nSubject: x\r\n.\r\n")}, 5, 10);
  for (uint64_t number : {0ull, 4ull, 11ull}) {
    client.currentArticle = number;
    client.GetArticle(nullptr);
    client.GetHeader();
  }
  // With no article count, fetching by number is refused while HEAD is not.
  client.articleCount = 0;
  client.currentArticle = 7;
  client.GetArticle(nullptr);
  client.GetHeader();
  EXPECT_EQ(Log(),
            "fail article\nfail LHave\nfail article\nfail LHave\nfail "
            "article\nfail LHave\n"
            "fail article\n");
  EXPECT_EQ(Sent(), "HEAD 7\r\n");
}

TEST_F(RetrievalTest, MessageIdIgnoresTheCountersButNotLineEnds) {
  ServeGroup({Reply(std::string("220 0 <x@y>\r\n") + ArticleData)});
  client.articleCount = 0;
  client.currentArticle = 0;
  EXPECT_EQ(client.GetArticle("x@y").state, Complete);
  EXPECT_EQ(client.GetArticle("x@y>\r\nPOST").state, ReadingHeader);
  EXPECT_EQ(Log(), "fail article\n");
  EXPECT_EQ(Sent(), "ARTICLE <x@y>\r\n");
}

// After a header error the rest of that reply is drained, so the next
// article is read from its own reply.
TEST_F(RetrievalTest, HeaderErrorDrainsTheRestOfTheReply) {
  ServeGroup({Reply("220 1\r\nnot a header line\r\nmore\r\n\r\nbody\r\n.\r\n"),
              Reply(std::string("220 2\r\n") + ArticleData),
              Reply("221 3\r\nno colon in here\r\nX: y\r\n.\r\n"),
              Reply("221 3\r\nSubject: z\r\n.\r\n")});
  Article broken = client.GetArticle(nullptr);
  EXPECT_EQ(broken.state, Failed);
  client.currentArticle = 2;
  EXPECT_EQ(Written(client.GetArticle(nullptr)), ArticleData);
  client.currentArticle = 3;
  EXPECT_EQ(Written(client.GetHeader()), "no colon in here\r\n\r\n");
  EXPECT_EQ(Written(client.GetHeader()), "Subject: z\r\n\r\n");
  EXPECT_FALSE(client.connectionLost);
  // A broken article is never taken for a fetched one.
  EXPECT_EQ(Log(), "fail header\nfail header\n");
  EXPECT_EQ(client.lastFetch, FetchOutcome::Taken);
}

// The article the connection broke into is logged as failed, once.
TEST_F(RetrievalTest, ConnectionEndingMidArticleGivesWhatArrived) {
  ServeGroup({Reply("220 1\r\nSubject: hi\r\n\r\npart one\r\npart")});
  Article article = client.GetArticle(nullptr);
  EXPECT_EQ(article.state, ReadingBody);
  EXPECT_EQ(article.body.lines.size(), 1u);
  EXPECT_TRUE(client.connectionLost);
  EXPECT_EQ(client.lastFetch, FetchOutcome::Lost);
  EXPECT_EQ(client.lostBecause, ConnectionLoss::Closed);
  client.currentArticle = 2;
  EXPECT_EQ(Written(client.GetHeader()), "\r\n");
  EXPECT_EQ(Log(), "fail article\nfail head\n");
}

// A reply that holds no header lines ends at its "." line instead of
// waiting for text that never comes.
TEST_F(RetrievalTest, RepliesWithoutHeaderLinesEndAtOnce) {
  ServeGroup({Reply("221 1 <a@b>\r\n.\r\n"), Reply("220 1 <a@b>\r\n.\r\n"),
              Reply("221 2 <c@d>\r\nSubject: x\r\n.\r\n")});
  EXPECT_EQ(Written(client.GetHeader()), "\r\n");
  Article article = client.GetArticle(nullptr);
  EXPECT_EQ(article.state, Complete);
  client.currentArticle = 2;
  EXPECT_EQ(Written(client.GetHeader()), "Subject: x\r\n\r\n");
  EXPECT_FALSE(client.connectionLost);
}

// NUL bytes are article bytes like any other.
TEST_F(RetrievalTest, NulBytesInAnArticleAreKept) {
  std::string data("Subject: a\0b\r\n\r\nx\0y\r\n.\r\n", 24);
  ServeGroup({Reply("220 1\r\n" + data)});
  EXPECT_EQ(Written(client.GetArticle(nullptr)), data);
}

}  // namespace
