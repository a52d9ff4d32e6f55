#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "nntp/NntpClient.h"
#include "tests/nntp/FixedSources.h"

namespace {

// 2024-03-05 07:05:03 UTC, and a random value whose low 16 bits are 3D4C.
constexpr std::time_t Time = 1709622303;
constexpr int Random = 0x1F2E3D4C;
const std::string Prefix = "<65E6C41F3D4C0.RV1.";

TEST(MessageIdTest, LocalPartAndDomain) {
  const std::string longEmail = std::string(200, 'a') + "@b.example";
  const std::string longServer = std::string(100, 's') + ".example";
  struct Case {
    const char* name;
    std::string email;
    std::string server;
    std::string expected;
  } cases[] = {
      {"plain address", "jan@example.org", "news.example.org",
       Prefix + "jan@news.example.org>"},
      {"empty email", "", "news.example.org", Prefix + "@news.example.org>"},
      {"@ at 0", "@example.org", "n.example", Prefix + "zult@n.example>"},
      {"@ at 1", "j@example.org", "n.example", Prefix + "zult@n.example>"},
      {"@ at 2", "jo@example.org", "n.example", Prefix + "jo@n.example>"},
      {"several @", "ann@b@c", "n.example", Prefix + "ann@n.example>"},
      {"no @", "localonly", "n.example", Prefix + "localonly@n.example>"},
      {"empty server", "jan@example.org", "", Prefix + "jan@ngfetch.invalid>"},
      {"server unchecked", "jan@x", "not a host!", Prefix + "jan@not a host!>"},
      // Far more than a 256-byte scratch area would hold.
      {"very long", longEmail, longServer,
       Prefix + std::string(200, 'a') + "@" + longServer + ">"},
  };
  FixedSources sources(Time, Random);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NntpClient client;
    client.email = c.email;
    client.server = c.server;
    EXPECT_EQ(client.GenerateMessageId(), c.expected);
  }
}

// Both numbers are upper-case hexadecimal without padding; the time keeps
// its low 32 bits and the random value its low 16.
TEST(MessageIdTest, TimeAndRandomFields) {
  struct Case {
    const char* name;
    std::time_t time;
    int random;
    const char* expected;
  } cases[] = {
      {"zeros", 0, 0, "<000.RV1.jan@n.example>"},
      {"small", 0xA, 0x5, "<A50.RV1.jan@n.example>"},
      {"random above 16 bits", 0x386D437F, 0x7FFF0000,
       "<386D437F00.RV1.jan@n.example>"},
      {"largest", 0xFFFFFFFF, 0xFFFF, "<FFFFFFFFFFFF0.RV1.jan@n.example>"},
      {"time above 32 bits", std::time_t{0x1000000FF}, 0x10,
       "<FF100.RV1.jan@n.example>"},
  };
  NntpClient client;
  client.email = "jan@example.org";
  client.server = "n.example";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixedSources sources(c.time, c.random);
    EXPECT_EQ(client.GenerateMessageId(), c.expected);
  }
}

// Left alone, the identifier draws on the standard library's clock and
// generator, one step per identifier.
TEST(MessageIdTest, DefaultSourcesAreTimeAndRand) {
  std::srand(7);
  int first = std::rand();
  std::srand(7);
  EXPECT_EQ(NextRandom(), first);
  std::time_t before = std::time(nullptr);
  std::time_t now = CurrentTime();
  EXPECT_LE(before, now);
  EXPECT_LE(now, std::time(nullptr));
}

}  // namespace
