#include "output/PlainForm.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/article/WireArticle.h"
#include "tests/support/Bytes.h"

namespace {

// Only a doubled leading dot is the server's; every other dot is the
// poster's and stays.
TEST(PlainFormTest, UnstuffingTakesOffOnlyTheServersDot) {
  struct Case {
    const char* line;
    const char* unstuffed;
  };
  const Case cases[] = {
      {"..", "."},      {"..dots", ".dots"},
      {"...", ".."},    {".single", ".single"},
      {"a..b", "a..b"}, {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Unstuffed(c.line), c.unstuffed);
  }
}

// A spool file holds the article as posted: LF line ends, no dot-stuffing
// and no "." line, with the empty line between header and body.
TEST(PlainFormTest, WritesTheSpoolForm) {
  struct Case {
    const char* name;
    const char* wire;
    const char* plain;
  };
  const Case cases[] = {
      {"body",
       "Subject: a\r\nFrom: b\r\n\r\nHello\r\n..dots\r\n\r\nFrom me\r\n.\r\n",
       "Subject: a\nFrom: b\n\nHello\n.dots\n\nFrom me\n"},
      {"empty body", "Subject: a\r\n\r\n.\r\n", "Subject: a\n\n"},
      {"body of one empty line", "Subject: a\r\n\r\n\r\n.\r\n",
       "Subject: a\n\n\n"},
      {"lone CR kept", "Subject: a\rb\r\n\r\nx\ry\r\n.\r\n",
       "Subject: a\rb\n\nx\ry\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    WritePlainArticle(WireArticle(c.wire), out);
    EXPECT_EQ(out.str(), c.plain) << Escaped(out.str());
  }
}

TEST(PlainFormTest, AHeaderAloneEndsWithItsEmptyLine) {
  std::ostringstream out;
  WritePlainHeader(WireHeader("Subject: a\r\nPath: x!y\r\n.\r\n"), out);
  EXPECT_EQ(out.str(), "Subject: a\nPath: x!y\n\n");
}

}  // namespace
