#include "output/OverviewLine.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "article/Article.h"
#include "nntp/LineFields.h"
#include "output/PlainForm.h"
#include "tests/support/Bytes.h"

namespace {

TEST(OverviewLineTest, FieldsAreFlattenedIntoOneLineOfTabs) {
  struct Case {
    const char* name;
    std::string stored;
    std::string line;  // '#' stands for the size of `stored`
  };
  const std::string plain =
      "Path: a!b\nFrom: Ann <ann@example.org>\nNewsgroups: comp.a,comp.b\n"
      "Subject: Hello\nDate: Mon, 1 Jan 2024 10:00:00 +0000\n"
      "Message-ID: <1@example.org>\nReferences: <0@example.org>\n"
      "Xref: news.example.org comp.a:12 comp.b:7\n\nline one\n\nline three\n";
  const Case cases[] = {
      {"every field", plain,
       "5\tHello\tAnn <ann@example.org>\tMon, 1 Jan 2024 10:00:00 +0000\t"
       "<1@example.org>\t<0@example.org>\t#\t3\t"
       "Xref: news.example.org comp.a:12 comp.b:7"},
      // The blank that began the further line stays, so words do not join.
      {"folded fields are unfolded",
       "Subject: a long\n subject\nReferences: <1@x>\n\t<2@x>\n\nb\n",
       "5\ta long subject\t\t\t\t<1@x> <2@x>\t#\t1"},
      {"TAB and CR in a value become spaces", "Subject: a\tb\rc\nFrom:\tx\n\n",
       "5\ta b c\tx\t\t\t\t#\t0"},
      {"names in any case, the first of a name counts",
       "SUBJECT: first\nsubject: second\nmessage-id: <m@x>\nXREF: h g:1\n\n",
       "5\tfirst\t\t\t<m@x>\t\t#\t0\tXref: h g:1"},
      {"a further line of another field is not taken",
       "X-Long: a\n b\nSubject: s\n\n", "5\ts\t\t\t\t\t#\t0"},
      {"a header without an empty line has no body", "Subject: s\nFrom: f\n",
       "5\ts\tf\t\t\t\t#\t0"},
      {"a last body line without its LF counts", "Subject: s\n\none\ntwo",
       "5\ts\t\t\t\t\t#\t2"},
      {"an empty Xref field is still written", "Xref:\n\n",
       "5\t\t\t\t\t\t#\t0\tXref: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line = c.line;
    line.replace(line.find('#'), 1, std::to_string(c.stored.size()));
    EXPECT_EQ(Escaped(OverviewLine(5, ReadOverviewFields(c.stored))),
              Escaped(line));
  }
}

// The byte count is the spool file's size: the LF form a reader finds on
// the disk, not the CR LF form of the wire.
TEST(OverviewLineTest, CountsAreThoseOfTheStoredFile) {
  std::string stored = "Subject: s\n\n.leading dot\nx\n";
  OverviewFields fields = ReadOverviewFields(stored);
  EXPECT_EQ(fields.bytes, stored.size());
  EXPECT_EQ(fields.lines, 2u);
  EXPECT_EQ(ReadOverviewFields("").lines, 0u);
  EXPECT_EQ(ReadOverviewFields("\n\n\n").lines, 2u);
}

// The run stores an article in its plain form and reads the fields from
// what it stored: a stuffed dot the server sent is not counted.
TEST(OverviewLineTest, AFetchedArticleIsCountedAsItsSpoolFileHoldsIt) {
  Article article;
  ASSERT_GT(article.Feed("Subject: s\r\nXref: h g:3\r\n\r\n..dot\r\nx\r\n"
                         ".\r\n"),
            0);
  std::ostringstream stored;
  WritePlainArticle(article, stored);
  ASSERT_EQ(stored.str(), "Subject: s\nXref: h g:3\n\n.dot\nx\n");
  EXPECT_EQ(OverviewLine(3, ReadOverviewFields(stored.str())),
            "3\ts\t\t\t\t\t31\t2\tXref: h g:3");
}

TEST(OverviewLineTest, TheFormatFileNamesTheFieldsInTheirOrder) {
  OverviewFields fields = ReadOverviewFields(
      "Subject: s\nFrom: f\nDate: d\nMessage-ID: m\nReferences: r\n"
      "Xref: h g:1\n\nb\n");
  std::string line = OverviewLine(1, fields);
  std::vector<std::string_view> values = FieldsOf(line, "\t");
  std::vector<std::string_view> names = FieldsOf(OverviewFormatText, "\n");
  ASSERT_EQ(values.size(), names.size() + 1);
  const std::vector<std::string_view> expected = {
      "Subject:",    "From:",  "Date:",  "Message-ID:",
      "References:", "Bytes:", "Lines:", "Xref:full"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(values[1], "s");
  EXPECT_EQ(values[5], "r");
  EXPECT_EQ(values[8], "Xref: h g:1");
}

TEST(XrefTest, OnlyWellFormedPlacesAreGiven) {
  struct Case {
    const char* name;
    const char* value;
    std::vector<XrefPlace> places;
  };
  const Case cases[] = {
      {"two groups",
       "news.example.org comp.a:12 comp.b:7",
       {{"comp.a", 12}, {"comp.b", 7}}},
      {"blanks and tabs", "  h \t a.b:1   c:2 ", {{"a.b", 1}, {"c", 2}}},
      {"the server alone", "news.example.org", {}},
      {"empty", "", {}},
      {"bad words skipped",
       "h nocolon :5 g: g:x g:0 g:-1 g:1a ok:3",
       {{"ok", 3}}},
      {"a number past 64 bits",
       "h g:18446744073709551616 g:18446744073709551615",
       {{"g", 18446744073709551615u}}},
      {"the last colon parts the number", "h a:b:4", {{"a:b", 4}}},
      {"names are not checked here", "h ../x:4", {{"../x", 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseXref(c.value), c.places);
  }
}

}  // namespace
