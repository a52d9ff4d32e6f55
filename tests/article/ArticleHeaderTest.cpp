#include "article/ArticleHeader.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "article/ParseResult.h"
#include "tests/article/ChunkedFeed.h"

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using LineList = std::vector<std::string>;
using FieldIndex = std::map<std::string, int32_t, std::less<>>;

// Everything a header parse leaves behind. `rest` is the text it did not
// take: pending and unfed chunks after an error, the text after the end
// mark once complete, pending while more text is needed.
struct Outcome {
  int32_t result = 0;
  LineList lines;
  FieldIndex fieldIndex;
  std::string articleNumber;
  std::string statusText;
  bool endedAtDotMark = false;
  std::string rest;

  bool operator==(const Outcome&) const = default;

  friend std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    out << "result " << o.result << ", lines {";
    for (const std::string& line : o.lines) out << Escaped(line) << ' ';
    out << "}, index {";
    for (const auto& [name, at] : o.fieldIndex) {
      out << Escaped(name) << ':' << at << ' ';
    }
    return out << "}, number " << Escaped(o.articleNumber) << ", status "
               << Escaped(o.statusText) << ", dot mark " << o.endedAtDotMark
               << ", rest " << Escaped(o.rest);
  }
};

Outcome ParseInChunks(const Chunks& chunks) {
  ArticleHeader header;
  Fed fed = FeedChunks(
      chunks, [&](std::string_view chunk) { return header.Parse(chunk); });
  std::string rest =
      fed.result > 0 ? fed.unused : std::string(header.pending) + fed.unused;
  return {fed.WholeResult(),
          {header.lines.begin(), header.lines.end()},
          header.FieldIndex(),
          header.articleNumber,
          header.statusText,
          header.EndedAtDotMark(),
          rest};
}

class ArticleHeaderTest : public ::testing::Test {
 protected:
  int32_t Feed(std::string_view text) { return header.Parse(text); }
  LineList Lines() const { return {header.lines.begin(), header.lines.end()}; }
  std::string Written() const {
    std::ostringstream out;
    header.Write(out);
    return out.str();
  }

  ArticleHeader header;
};

struct Case {
  const char* name;
  std::string_view text;
  Outcome expected;
};

// Each text fed whole. `rest` here is pending, or the text after the mark.
const Case Cases[] = {
    {"blank-line mark ends the header; the body text is only counted",
     "Subject: hi\r\nFrom: ann\r\n\r\nBody\r\n",
     {8,
      {"Subject: hi", "From: ann"},
      {{"Subject", 0}, {"From", 1}},
      "",
      "",
      false,
      "Body\r\n"}},
    {"dot mark ends a reply that holds only a header",
     "Subject: hi\r\n.\r\n",
     {2, {"Subject: hi"}, {{"Subject", 0}}, "", "", true, ""}},
    {"the dot mark wins over a blank-line mark after it",
     "Subject: hi\r\n.\r\n\r\n",
     {4, {"Subject: hi"}, {{"Subject", 0}}, "", "", true, "\r\n"}},
    {"a line end at the end of the text is held back",
     "X-Test: 1\r\n",
     {0, {}, {}, "", "", false, "X-Test: 1\r\n"}},
    {"CR LF CR may still become the blank-line mark",
     "X-Test: 1\r\n\r",
     {0, {}, {}, "", "", false, "X-Test: 1\r\n\r"}},
    {"CR LF dot may still become the dot mark",
     "X-Test: 1\r\n.",
     {0, {}, {}, "", "", false, "X-Test: 1\r\n."}},
    {"CR LF dot CR may still become the dot mark",
     "X-Test: 1\r\n.\r",
     {0, {}, {}, "", "", false, "X-Test: 1\r\n.\r"}},
    {"an unfinished line waits in pending",
     "Subject: hi\r\nFrom: an",
     {0, {"Subject: hi"}, {{"Subject", 0}}, "", "", false, "From: an"}},
    {"a CR LF CR that becomes no mark ends a plain line",
     "Xy: ab\r\n\rZ: cd\r\n\r\n",
     {2, {"Xy: ab", "\rZ: cd"}, {{"Xy", 0}, {"\rZ", 1}}, "", "", false, ""}},
    {"a long line without ':' is stored, then refused",
     "Abcdef\r\nmore",
     {LineWithoutColon, {"Abcdef"}, {}, "", "", false, "more"}},
    {"a line without ':' is accepted at the end mark",
     "Subject: hi\r\nAbcdef\r\n\r\n",
     {2, {"Subject: hi", "Abcdef"}, {{"Subject", 0}}, "", "", false, ""}},
    {"lines of five characters are neither indexed nor refused",
     "Abcde\r\nTo: x\r\nXy: zz\r\n\r\n",
     {2, {"Abcde", "To: x", "Xy: zz"}, {{"Xy", 2}}, "", "", false, ""}},
    {"folded lines are stored but not indexed",
     "Subject: a\r\n\tcontinued: text\r\n more words\r\n\r\n",
     {2,
      {"Subject: a", "\tcontinued: text", " more words"},
      {{"Subject", 0}},
      "",
      "",
      false,
      ""}},
    {"the first 220 line gives number and status text",
     "220 417 <x1> article retrieved\r\nSubject: hi\r\n\r\n",
     {2,
      {"220 417 <x1> article retrieved", "Subject: hi"},
      {{"Subject", 1}},
      "417",
      " <x1> article retrieved",
      false,
      ""}},
    {"a second 220 line is an ordinary line",
     "220 417 <x1> a\r\n220 5 x\r\nm",
     {LineWithoutColon,
      {"220 417 <x1> a", "220 5 x"},
      {},
      "417",
      " <x1> a",
      false,
      "m"}},
    {"a 220 line without a blank is refused",
     "220 123\r\nX",
     {StatusLineWithoutBlank, {"220 123"}, {}, "", "", false, "X"}},
    {"a 220 line without a blank is refused at the end mark too",
     "220 123\r\n\r\nBody",
     {StatusLineWithoutBlank, {"220 123"}, {}, "", "", false, "Body"}},
    {"a later line of the same field replaces the index entry",
     "Subject: one\r\nSubject: two\r\n\r\n",
     {2,
      {"Subject: one", "Subject: two"},
      {{"Subject", 1}},
      "",
      "",
      false,
      ""}},
    {"a text that begins with the blank-line mark holds one empty line",
     "\r\n\r\nrest",
     {6, {""}, {}, "", "", false, "rest"}},
    {"lone CR and LF stay inside the line",
     "A: b\rc\nd\r\r\n\r\n",
     {2, {"A: b\rc\nd\r"}, {{"A", 0}}, "", "", false, ""}},
    {"NUL and 8-bit bytes are ordinary bytes",
     "X-Nul: a\0b\r\n\0\xb1\r\nSubject: \xb1\xe6\r\n\r\n"sv,
     {2,
      {"X-Nul: a\0b"s, "\0\xb1"s, "Subject: \xb1\xe6"},
      {{"X-Nul", 0}, {"Subject", 2}},
      "",
      "",
      false,
      ""}},
    {"dot-stuffed lines keep their doubled dot",
     "..\r\n..x: yz\r\n\r\n",
     {2, {"..", "..x: yz"}, {{"..x", 1}}, "", "", false, ""}},
    {"no text", "", {0, {}, {}, "", "", false, ""}},
};

// Guards the line splitting, the two end marks, the hold-back of a line end
// and the line rules, for texts given in one piece.
TEST_F(ArticleHeaderTest, WholeTextsParseAsDescribed) {
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseInChunks({c.text}), c.expected);
  }
}

// Guards against a chunk boundary changing the parse: a mark cut after its
// CR LF CR or CR LF "." must still be found, and no line may be cut twice
// or lost when the search resumes in the held-back tail.
TEST_F(ArticleHeaderTest, EveryCutGivesTheWholeTextResult) {
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.name);
    Outcome whole = ParseInChunks({c.text});
    ForEachCut(c.text, [&](const Chunks& chunks) {
      EXPECT_EQ(ParseInChunks(chunks), whole);
    });
  }
}

// Guards the three-chunk delivery of a HEAD reply whose CR LF is cut in two.
TEST_F(ArticleHeaderTest, MarkCutInsideItsFirstLineEndIsFound) {
  EXPECT_EQ(Feed("Subject: h"), NeedMoreText);
  EXPECT_EQ(Feed("i\r\nFrom: ann\r"), NeedMoreText);
  EXPECT_EQ(Feed("\n.\r\n"), 2);
  EXPECT_EQ(Lines(), (LineList{"Subject: hi", "From: ann"}));
  EXPECT_TRUE(header.EndedAtDotMark());
}

// Guards the count in the result: text after the mark belongs to the body
// and must not be kept in pending, even when the mark began a chunk ago.
TEST_F(ArticleHeaderTest, ResultCountsOnlyTheTextAfterTheMark) {
  EXPECT_EQ(Feed("X-Test: 1\r\n"), NeedMoreText);
  EXPECT_EQ(Feed("\r\nBody"), 6);
  EXPECT_EQ(Lines(), LineList{"X-Test: 1"});
  EXPECT_EQ(header.pending, "");
  EXPECT_FALSE(header.EndedAtDotMark());
}

// Guards Field's exact, case-sensitive lookup of the whole last line.
TEST_F(ArticleHeaderTest, FieldGivesTheWholeLastLineOfTheName) {
  Feed(
      "220 9 <a:b> ok\r\nSubject: one\r\nTo: x\r\nSubject: two\r\n"
      "X-A:b: c\r\n\tFrom: folded\r\nFrom: ann\r\n\r\n");
  struct FieldCase {
    const char* name;
    std::string_view field;
    std::string_view suffix;
    std::string expected;
  };
  const FieldCase fieldCases[] = {
      {"the last line of a repeated field", "Subject", "", "Subject: two"},
      {"the suffix follows the line", "From", "\r\n", "From: ann\r\n"},
      {"case matters", "subject", "\r\n", ""},
      {"short lines are not indexed", "To", "\r\n", ""},
      {"a prefix of a name is not the name", "Subj", "", ""},
      {"the name ends at the first ':'", "X-A", "", "X-A:b: c"},
      {"a name holding ':' is no name", "X-A:b", "", ""},
      {"the status line is no field", "220 9 <a", "", ""},
      {"a folded line is no field", "\tFrom", "", ""},
  };
  for (const FieldCase& c : fieldCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(header.Field(c.field, c.suffix), c.expected);
  }
}

// Guards AddLine against applying the parse rules: it indexes any line that
// holds ':' and never reads a status line.
TEST_F(ArticleHeaderTest, AddLineIndexesEveryLineWithAColon) {
  header.AddLine("To: x");
  header.AddLine("220 5 <id>: y");
  header.AddLine("no colon here");
  EXPECT_EQ(Lines(), (LineList{"To: x", "220 5 <id>: y", "no colon here"}));
  EXPECT_EQ(header.FieldIndex(), (FieldIndex{{"To", 0}, {"220 5 <id>", 1}}));
  EXPECT_EQ(header.Field("To", "\r\n"), "To: x\r\n");
  EXPECT_EQ(header.articleNumber, "");
}

// Guards the field bits across their words: lines parsed, added and
// appended to the store directly, over several hundred lines, each keep
// whether they are a field, and a recycled header keeps none of them.
TEST_F(ArticleHeaderTest, EveryLineKeepsWhetherItIsAField) {
  std::vector<bool> expected;
  std::string text;
  for (int i = 0; i < 150; ++i) {
    text += i % 3 ? "F" + std::to_string(i) + ": parsed\r\n" : " folded\r\n";
    expected.push_back(i % 3 != 0);
  }
  ASSERT_EQ(header.Parse(text + "\r\n"), 2);
  for (int i = 150; i < 300; ++i) {
    std::string name = "F" + std::to_string(i);
    if (i % 5 == 0) {
      header.lines.AppendLine(name + ": appended directly");
      expected.push_back(false);
    } else {
      header.AddLine(i % 2 ? name + ": added" : "added without colon");
      expected.push_back(i % 2 != 0);
    }
  }
  for (size_t at = 0; at < expected.size(); ++at) {
    EXPECT_EQ(header.IsField(at), expected[at]) << "line " << at;
  }
  EXPECT_FALSE(header.IsField(expected.size()));
  header.Recycle();
  header.lines.AppendLine("F0: appended directly");
  header.AddLine("F1: added");
  EXPECT_FALSE(header.IsField(0));
  EXPECT_TRUE(header.IsField(1));
  EXPECT_EQ(header.FieldIndex(), (FieldIndex{{"F1", 1}}));
}

// Guards AddLine of a text holding CR LF: each part is a line of its own,
// indexed as such, so Field never hands out a line end inside a line.
TEST_F(ArticleHeaderTest, AddLineSplitsAtCrLfAndIndexesEachPart) {
  header.AddLine("Subject: a\r\nX-Two: b\r\nno colon");
  EXPECT_EQ(Lines(), (LineList{"Subject: a", "X-Two: b", "no colon"}));
  EXPECT_EQ(header.FieldIndex(), (FieldIndex{{"Subject", 0}, {"X-Two", 1}}));
  EXPECT_EQ(header.Field("Subject", "\r\n"), "Subject: a\r\n");
}

// Guards the written form: every line as stored with CR LF, then the empty
// line that ends a header; stray CR, LF and NUL bytes go out untouched.
TEST_F(ArticleHeaderTest, WriteGivesLinesThenAnEmptyLine) {
  EXPECT_EQ(Written(), "\r\n");
  header.AddLine("From: ann");
  header.AddLine("X: a\rb\nc\0d"sv);
  std::ostringstream out;
  EXPECT_EQ(header.Write(out), 2);
  EXPECT_EQ(out.str(), "From: ann\r\nX: a\rb\nc\0d\r\n\r\n"s);
}

// Guards copies against sharing or dangling: the index of a copy must refer
// to the copy's own lines, and the end-mark flag travels with the copy.
TEST_F(ArticleHeaderTest, CopiesCarryLinesIndexAndEndMark) {
  Feed("220 9 <id> ok\r\nSubject: hi\r\n.\r\n");
  ArticleHeader constructed(header);
  ArticleHeader assigned;
  assigned.AddLine("Subject: old");
  assigned = header;
  header.AddLine("Subject: changed");
  for (const ArticleHeader* copy : {&constructed, &assigned}) {
    EXPECT_EQ(copy->Field("Subject", ""), "Subject: hi");
    EXPECT_EQ(copy->lines.size(), 2u);
    EXPECT_EQ(copy->articleNumber, "9");
    EXPECT_EQ(copy->statusText, " <id> ok");
    EXPECT_TRUE(copy->EndedAtDotMark());
  }
}

}  // namespace
