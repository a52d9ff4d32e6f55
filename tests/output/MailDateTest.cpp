#include "output/MailDate.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <random>
#include <string>

namespace {

// 2001-01-01 09:00:00 UTC, the instant most rows below spell.
constexpr int64_t NineOClock = 978307200 + 9 * 3600;

// Dates as posters' software writes them: the current form, the obsolete
// ones RFC 5322 still asks readers to take, and old news forms; each must
// land on its UTC instant or be refused so the fetch time stands in.
TEST(MailDateTest, ReadsDateTimesInEveryFormAndZone) {
  struct Case {
    const char* text;
    std::optional<int64_t> seconds;
  };
  const Case cases[] = {
      {"Thu, 01 Jan 1970 00:00:00 +0000", 0},
      {"Mon, 1 Jan 2001 10:00:00 +0100", NineOClock},
      {"Mon, 01 Jan 2001 05:30:00 -0330", NineOClock},
      {"1 Jan 2001 09:00:00 +0000", NineOClock},
      {"Mon, 1 Jan 2001 09:00 +0000", NineOClock},
      {"  Mon ,1 Jan 2001 09:00:00 GMT  ", NineOClock},
      {"mon, 1 JAN 2001 09:00:00 gmt", NineOClock},
      {"Monday, 1 January 2001 09:00:00 UT", NineOClock},
      {"Mon, 1 Jan 2001 09:00:00 UTC", NineOClock},
      {"Mon, 1 Jan 2001 04:00:00 EST", NineOClock},
      {"Mon, 1 Jan 2001 05:00:00 EDT", NineOClock},
      {"Mon, 1 Jan 2001 03:00:00 CST", NineOClock},
      {"Mon, 1 Jan 2001 04:00:00 CDT", NineOClock},
      {"Mon, 1 Jan 2001 02:00:00 MST", NineOClock},
      {"Mon, 1 Jan 2001 03:00:00 MDT", NineOClock},
      {"Mon, 1 Jan 2001 01:00:00 PST", NineOClock},
      {"Mon, 1 Jan 2001 02:00:00 PDT", NineOClock},
      // Military letters and names nobody agrees on count as UTC.
      {"Mon, 1 Jan 2001 09:00:00 Z", NineOClock},
      {"Mon, 1 Jan 2001 09:00:00 A", NineOClock},
      {"Mon, 1 Jan 2001 09:00:00 CET", NineOClock},
      {"Mon, 1 Jan 2001 09:00:00", NineOClock},
      {"Mon, 1 Jan 2001 10:00:00 +0100 (CET)", NineOClock},
      {"Mon, 1 Jan 2001 10:00:00 +0100 CET junk", NineOClock},
      {"(sent) Mon (Monday), 1 (the first (of the year)) Jan 2001\t 09 : 00 "
       ": 00 (\\) still a comment) +0000",
       NineOClock},
      {"Mon, 1 Jan 01 09:00:00 +0000", NineOClock},
      {"Mon, 1 Jan 101 09:00:00 +0000", NineOClock},
      {"Fri, 1 Jan 99 09:00:00 +0000", 915181200},
      {"Sat, 1 Jan 50 00:00:00 +0000", -631152000},
      {"Monday, 01-Jan-01 09:00:00 GMT", NineOClock},
      {"1-Jan-2001 09:00:00 GMT", NineOClock},
      {"Tue, 29 Feb 2000 00:00:00 +0000", 951782400},
      {"Thu, 31 Dec 1998 23:59:60 +0000", 915148800},
      {"Mon, 1 Jan 1900 00:00:00 +0000", -2208988800},
      // The weekday is a name only; a wrong one does not move the date.
      {"Fri, 1 Jan 2001 09:00:00 +0000", NineOClock},
      {"", std::nullopt},
      {"yesterday", std::nullopt},
      {"Jan 1 2001 09:00:00", std::nullopt},
      {"Mon Jan  1 09:00:00 2001", std::nullopt},
      {"Mon, 1 Foo 2001 09:00:00 +0000", std::nullopt},
      {"Mon, 1 Jan 2001", std::nullopt},
      {"Mon, 1 Jan 2001 09 +0000", std::nullopt},
      {"Mon, 1 Jan 1899 09:00:00 +0000", std::nullopt},
      {"Mon, 1 Jan 2001 24:00:00 +0000", std::nullopt},
      {"Mon, 1 Jan 2001 09:60:00 +0000", std::nullopt},
      {"Mon, 1 Jan 2001 09:00:61 +0000", std::nullopt},
      {"Mon, 1 Jan 2001 09:00: +0000", std::nullopt},
      {"Mon, 1 Jan 2001 09:00:00 +01", std::nullopt},
      {"Mon, 1 Jan 2001 09:00:00 +0160", std::nullopt},
      {"Thu, 29 Feb 2001 09:00:00 +0000", std::nullopt},
      {"Mon, 31 Apr 2001 09:00:00 +0000", std::nullopt},
      {"Mon, 0 Jan 2001 09:00:00 +0000", std::nullopt},
      {"Mon, 123 Jan 2001 09:00:00 +0000", std::nullopt},
      {"Mon, 1-Jan 2001 09:00:00 +0000", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseMailDate(c.text), c.seconds);
  }
}

TEST(MailDateTest, WritesTheAsctimeForm) {
  struct Case {
    int64_t seconds;
    const char* text;
  };
  const Case cases[] = {
      {0, "Thu Jan  1 00:00:00 1970"},
      {NineOClock, "Mon Jan  1 09:00:00 2001"},
      {951782400, "Tue Feb 29 00:00:00 2000"},
      {-1, "Wed Dec 31 23:59:59 1969"},
      {4102444800, "Fri Jan  1 00:00:00 2100"},
      {-2208988800, "Mon Jan  1 00:00:00 1900"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AsctimeText(c.seconds), c.text);
  }
}

// The calendar arithmetic against the C library's over many instants: the
// asctime text of gmtime, and an RFC 5322 date written by strftime read
// back to the same second.
TEST(MailDateTest, AgreesWithTheCLibraryOverManyInstants) {
  unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 random(seed);
  // 1900 to 2200.
  std::uniform_int_distribution<int64_t> instant(-2208988800, 7258118400);
  for (int i = 0; i < 2000; ++i) {
    auto seconds = static_cast<std::time_t>(instant(random));
    SCOPED_TRACE(seconds);
    std::tm broken{};
    ASSERT_NE(gmtime_r(&seconds, &broken), nullptr);
    char asctime[64];
    std::strftime(asctime, sizeof asctime, "%a %b %e %H:%M:%S %Y", &broken);
    EXPECT_EQ(AsctimeText(seconds), asctime);
    char date[64];
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &broken);
    EXPECT_EQ(ParseMailDate(date), seconds) << date;
  }
}

}  // namespace
