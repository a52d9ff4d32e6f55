#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/nntp/ClientFixture.h"

namespace {

constexpr char Greeting[] = "200 ready\r\n";
constexpr char Written[] =
    "Newsgroups: local.test\r\n"
    "Subject: hi\r\n"
    "\r\n"
    ".dotted\r\n"
    "..twice\r\n"
    "last";
constexpr char Travelled[] =
    "POST\r\n"
    "Newsgroups: local.test\r\n"
    "Subject: hi\r\n"
    "\r\n"
    "..dotted\r\n"
    "...twice\r\n"
    "last\r\n"
    ".\r\n";

class PostTextTest : public ClientFixture {};

// The article goes out as written, dot-stuffed and closed by the dot mark,
// only once the server has said to send it; its code comes back.
TEST_F(PostTextTest, ArticleGoesOutAsWrittenAndItsCodeComesBack) {
  struct Case {
    const char* name;
    std::string postReply;
    std::string articleReply;
    int32_t code;
    std::string sent;
    std::string log;
  } cases[] = {
      {"taken", "340 send it\r\n", "240 thanks\r\n", 240, Travelled, ""},
      {"article refused", "340 send it\r\n", "441 no thanks\r\n", 441,
       Travelled, "441 no thanks\r\n\n"},
      {"POST refused", "440 posting not allowed\r\n", "", 440, "POST\r\n",
       "440 posting not allowed\r\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ScriptedServer::Step> script = {Reply(Greeting),
                                                Reply(c.postReply)};
    if (!c.articleReply.empty()) {
      ScriptedServer::Step article = Reply(c.articleReply);
      article.until = "\r\n.\r\n";
      script.push_back(article);
    }
    ScriptedServer::Options options;
    options.segmentSize = 3;
    Serve(script, options);
    bool went = true;
    EXPECT_EQ(client.PostText(Written, went), c.code);
    EXPECT_EQ(went, c.postReply.starts_with("340"));
    EXPECT_FALSE(client.connectionLost);
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(Log(), c.log);
    std::remove(LogFilePath.c_str());
  }
}

// A reply that does not answer POST, bytes behind the go-ahead, or a
// connection that ends: nothing more of the article goes out.
TEST_F(PostTextTest, RepliesThatDoNotFitLoseTheConnection) {
  struct Case {
    const char* name;
    std::string postReply;
    std::string sent;
    std::string log;
  } cases[] = {
      {"success code to POST", "200 what\r\n", "POST\r\n",
       "fail out of step\n"},
      {"bytes behind 340", "340 send it\r\n240 early\r\n", "POST\r\n",
       "fail out of step\n"},
      {"no reply", "", "POST\r\n", "fail POST\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ScriptedServer::Step> script = {Reply(Greeting)};
    if (!c.postReply.empty()) script.push_back(Reply(c.postReply));
    Serve(script);
    bool went = true;
    EXPECT_EQ(client.PostText(Written, went), 0);
    EXPECT_FALSE(went);
    EXPECT_TRUE(client.connectionLost);
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(Log(), c.log);
    std::remove(LogFilePath.c_str());
  }
}

}  // namespace
