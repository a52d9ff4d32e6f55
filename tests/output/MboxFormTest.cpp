#include "output/MboxForm.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/article/WireArticle.h"
#include "tests/support/Bytes.h"

namespace {

// 2001-01-01 09:00:00 UTC.
constexpr std::time_t FetchTime = 978339600;
constexpr const char* FetchText = "Mon Jan  1 09:00:00 2001";

ArticleHeader HeaderOf(const std::vector<std::string>& lines) {
  ArticleHeader header;
  for (const std::string& line : lines) header.AddLine(line);
  return header;
}

// The sender as mbox readers show it comes from the address itself, never
// from a display name, a comment or a quoted string that looks like one.
TEST(MboxFormTest, TakesTheSendersAddressFromTheFromField) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    const char* address;
  };
  const Case cases[] = {
      {"name and angle address",
       {"From: Ann Smith <ann@example.org>"},
       "ann@example.org"},
      {"bare address", {"From: ann@example.org"}, "ann@example.org"},
      {"address and comment",
       {"From: ann@example.org (Ann Smith)"},
       "ann@example.org"},
      {"angle address and comment",
       {"From: <ann@example.org> (Ann)"},
       "ann@example.org"},
      {"quoted name with brackets",
       {"From: \"Smith, <Ann> (x@y.z)\" <ann@example.org>"},
       "ann@example.org"},
      {"comment holding an address",
       {"From: (was <old@example.org>) ann@example.org"},
       "ann@example.org"},
      {"folded field",
       {"Subject: s", "From: A very long name", "\t <ann@example.org>",
        "Date: x"},
       "ann@example.org"},
      {"field name in capitals", {"FROM: ann@example.org"}, "ann@example.org"},
      {"blank before the colon", {"From : ann@example.org"}, "ann@example.org"},
      {"obsolete route",
       {"From: <@relay.example,@hub.example:ann@example.org>"},
       "ann@example.org"},
      {"group syntax", {"From: team: ann@example.org;"}, "ann@example.org"},
      {"local address in brackets", {"From: Ann <ann>"}, "ann"},
      {"first From field wins",
       {"From: ann@example.org", "From: bob@example.org"},
       "ann@example.org"},
      {"no From field",
       {"Subject: s", "Sender: ann@example.org"},
       "MAILER-DAEMON"},
      {"a field that only begins with From",
       {"From-X: ann@example.org"},
       "MAILER-DAEMON"},
      {"no address", {"From: Ann Smith"}, "MAILER-DAEMON"},
      {"empty brackets", {"From: <>"}, "MAILER-DAEMON"},
      {"half an address", {"From: ann@ @example.org"}, "MAILER-DAEMON"},
      {"quoted local part with a blank",
       {"From: \"ann smith\"@example.org"},
       "MAILER-DAEMON"},
      {"quoted local part",
       {"From: \"ann.smith\"@example.org"},
       "\"ann.smith\"@example.org"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SenderAddress(HeaderOf(c.lines)), c.address);
  }
}

// The date on the "From " line is the article's own when its Date field
// can be read, in UTC; otherwise the time of the fetch.
TEST(MboxFormTest, FromLineCarriesTheArticlesDateOrTheFetchTime) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    const char* fromLine;
  };
  const std::string fetched = std::string("From ann@example.org ") + FetchText;
  const Case cases[] = {
      {"date with zone",
       {"From: ann@example.org", "Date: Tue, 29 Feb 2000 23:30:00 -0100"},
       "From ann@example.org Wed Mar  1 00:30:00 2000"},
      {"folded date",
       {"From: ann@example.org", "date: Tue, 29 Feb 2000", " 23:30:00 +0000"},
       "From ann@example.org Tue Feb 29 23:30:00 2000"},
      {"no date", {"From: ann@example.org"}, fetched.c_str()},
      {"unreadable date",
       {"From: ann@example.org", "Date: last Tuesday"},
       fetched.c_str()},
      {"impossible date",
       {"From: ann@example.org", "Date: 30 Feb 2000 10:00:00 +0000"},
       fetched.c_str()},
      {"only a NNTP-Posting-Date",
       {"From: ann@example.org", "NNTP-Posting-Date: 1 Jan 1999 00:00 GMT"},
       fetched.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MboxFromLine(HeaderOf(c.lines), FetchTime), c.fromLine);
  }
}

// Exactly the lines a reader could take for a message start get one more
// '>', so that taking one off gives every line back.
TEST(MboxFormTest, QuotesOnlyLinesThatReadAsAMessageStart) {
  struct Case {
    const char* line;
    bool quoted;
  };
  const Case cases[] = {
      {"From ann", true},   {">From ann", true},   {">>>From ann", true},
      {"From ", true},      {"From", false},       {"From:ann", false},
      {"From\tann", false}, {"from ann", false},   {" From ann", false},
      {">From", false},     {"> From ann", false}, {"", false},
      {">>>", false},       {"Fromage", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(NeedsFromQuote(c.line), c.quoted);
  }
}

// Whole messages byte for byte: the "From " line, LF ends, the server's
// dot-stuffing undone before the quoting, and the empty line after.
TEST(MboxFormTest, WritesWholeMessages) {
  struct Case {
    const char* name;
    const char* wire;
    const char* message;
  };
  const Case cases[] = {
      {"tricky body",
       "From: Ann <ann@example.org>\r\nDate: Mon, 1 Jan 2001 09:00:00 "
       "+0000\r\nSubject: From here\r\n\r\nFrom the start\r\n>From a "
       "quote\r\n>>From deeper\r\nFrom\r\n..From stuffed\r\n..\r\n...\r\n"
       "\r\nlast\r\n.\r\n",
       "From ann@example.org Mon Jan  1 09:00:00 2001\n"
       "From: Ann <ann@example.org>\nDate: Mon, 1 Jan 2001 09:00:00 +0000\n"
       "Subject: From here\n\n>From the start\n>>From a quote\n"
       ">>>From deeper\nFrom\n.From stuffed\n.\n..\n\nlast\n\n"},
      {"empty body", "From: ann@example.org\r\n\r\n.\r\n",
       "From ann@example.org Mon Jan  1 09:00:00 2001\n"
       "From: ann@example.org\n\n\n"},
      {"body ending in an empty line", "Subject: s\r\n\r\ntext\r\n\r\n.\r\n",
       "From MAILER-DAEMON Mon Jan  1 09:00:00 2001\nSubject: s\n\ntext\n\n\n"},
      // A lone LF or CR inside a line starts a line for a mail reader: a
      // "From " behind one would otherwise split the article in two.
      {"lone LF and CR inside body lines",
       "Subject: s\r\n\r\na\nFrom x\r\nb\rFrom y\r\nc\n>From z\r\n"
       "\nFrom w\r\nd\n\rFrom v\r\n..e\nFrom u\nFrom t\r\nf\n\r\n"
       "From s\r\ng\nFrom\n>From\r\n.\r\n",
       "From MAILER-DAEMON Mon Jan  1 09:00:00 2001\nSubject: s\n\n"
       "a\n>From x\nb\r>From y\nc\n>>From z\n\n>From w\nd\n\r>From v\n"
       ".e\n>From u\n>From t\nf\n\n>From s\ng\nFrom\n>From\n\n"},
      {"lone LF and CR inside header lines",
       "Subject: s\nFrom evil@example.org Mon Jan  1 00:00:00 2001\r\n"
       "X-A: a\r>From q\r\nX-B: \n\nFrom r\r\n\r\nbody\r\n.\r\n",
       "From MAILER-DAEMON Mon Jan  1 09:00:00 2001\nSubject: s\n"
       ">From evil@example.org Mon Jan  1 00:00:00 2001\nX-A: a\r>>From q\n"
       "X-B: \n\n>From r\n\nbody\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    WriteMboxMessage(WireArticle(c.wire), FetchTime, out);
    EXPECT_EQ(out.str(), c.message) << Escaped(out.str());
  }
}

TEST(MboxFormTest, AHeaderAloneIsAMessageWithNoBody) {
  std::ostringstream out;
  WriteMboxMessage(WireHeader("From: ann@example.org\r\nX-Note: x\r\n.\r\n"),
                   FetchTime, out);
  EXPECT_EQ(out.str(),
            "From ann@example.org Mon Jan  1 09:00:00 2001\n"
            "From: ann@example.org\nX-Note: x\n\n\n");
}

// An appended message is kept apart from the file's last one by an empty
// line, whatever the file ends with; a file that has one gains nothing.
TEST(MboxFormTest, AppendedMessagesStartBehindAnEmptyLine) {
  struct Case {
    const char* fileEnd;
    const char* separator;
  };
  const Case cases[] = {
      {"", ""},      {"\n", ""},     {"\n\n", ""},     {"x\n", "\n"},
      {"x", "\n\n"}, {"\r\n", "\n"}, {"\n\r", "\n\n"}, {"\nx", "\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Escaped(c.fileEnd));
    EXPECT_EQ(MboxSeparatorBefore(c.fileEnd), c.separator);
  }
}

}  // namespace
