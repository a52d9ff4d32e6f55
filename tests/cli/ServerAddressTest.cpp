#include "cli/ServerAddress.h"

#include <gtest/gtest.h>

namespace {

// Where the host ends and a port begins: one colon splits a name or an
// IPv4 address, brackets split an IPv6 one, and a bare IPv6 address keeps
// all its colons.
TEST(ServerAddressTest, SplitsHostAndPort) {
  struct Case {
    const char* text;
    const char* host;
    int32_t port;
    bool bad;
  } cases[] = {
      {"news.example", "news.example", 0, false},
      {"news.example:1119", "news.example", 1119, false},
      {"127.0.0.1:563", "127.0.0.1", 563, false},
      {"::1", "::1", 0, false},
      {"2001:db8::1", "2001:db8::1", 0, false},
      {"[::1]", "::1", 0, false},
      {"[2001:db8::1]:119", "2001:db8::1", 119, false},
      {"news.example:65535", "news.example", 65535, false},
      {"news.example:", "news.example", 0, true},
      {"news.example:0", "news.example", 0, true},
      {"news.example:65536", "news.example", 0, true},
      {"news.example:nntp", "news.example", 0, true},
      {"news.example:+119", "news.example", 0, true},
      {"[::1", "[::1", 0, true},
      {"[::1]119", "::1", 0, true},
      {"[::1]:", "::1", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ServerAddress split = SplitServer(c.text);
    EXPECT_EQ(split.host, c.host);
    EXPECT_EQ(split.port, c.port);
    EXPECT_EQ(split.bad, c.bad);
  }
}

}  // namespace
