#include "cli/FailureText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nntp/Buffers.h"

namespace {

// A greeting that never comes on a port where servers speak TLS from the
// first byte asks whether TLS was meant; anywhere else, or with TLS on, or
// when the server closed instead, the line stays as it was.
TEST(FailureTextTest, NoGreetingOnATlsPortAsksForTls) {
  struct Case {
    const char* name;
    int32_t port;
    bool tls;
    ConnectionLoss loss;
    const char* said;
  } cases[] = {
      {"563", 563, false, ConnectionLoss::TimedOut,
       "no greeting from news.example port 563 within 5 s (is this a TLS "
       "port? try TLS)"},
      {"443", 443, false, ConnectionLoss::TimedOut,
       "no greeting from news.example port 443 within 5 s (is this a TLS "
       "port? try TLS)"},
      {"119", 119, false, ConnectionLoss::TimedOut,
       "no greeting from news.example port 119 within 5 s"},
      {"563 with TLS", 563, true, ConnectionLoss::TimedOut,
       "no greeting from news.example port 563 within 5 s"},
      {"563 closed", 563, false, ConnectionLoss::Closed,
       "no greeting from news.example port 563: the connection was closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NntpClient client;
    client.server = "news.example";
    client.port = c.port;
    client.connectFailure = ConnectFailure::NoGreeting;
    client.lostBecause = c.loss;
    EXPECT_EQ(ConnectFailureText(client, 5, c.tls), c.said);
  }
}

// The hint at USERNAME follows a 480 only, and only without a login.
TEST(FailureTextTest, GroupRefusalHintsAtALoginOnlyFor480WithoutOne) {
  struct Case {
    const char* name;
    const char* reply;
    int32_t useAuth;
    const char* said;
  } cases[] = {
      {"480", "480 Read access denied\r\n", 0,
       "group g: 480 Read access denied (the server asks for a login: give "
       "USERNAME, and PASSWORD or a netrc entry)"},
      {"480 after a login", "480 Read access denied\r\n", 1,
       "group g: 480 Read access denied"},
      {"411", "411 No such group\r\n", 0, "group g: 411 No such group"},
      {"4800", "4800 odd\r\n", 0, "group g: 4800 odd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NntpClient client;
    client.server = "news.example";
    client.useAuth = c.useAuth;
    std::strcpy(replyBuffer, c.reply);
    EXPECT_EQ(GroupFailureText(client, "g", 5), c.said);
  }
}

}  // namespace
