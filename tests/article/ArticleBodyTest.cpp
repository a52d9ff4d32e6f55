#include "article/ArticleBody.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "article/ParseResult.h"
#include "tests/article/ChunkedFeed.h"

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using LineList = std::vector<std::string>;

// Everything a body parse leaves behind. `rest` is the text after the dot
// mark once complete, pending while more text is needed.
struct Outcome {
  int32_t result = 0;
  LineList lines;
  std::string rest;

  bool operator==(const Outcome&) const = default;

  friend std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    out << "result " << o.result << ", lines {";
    for (const std::string& line : o.lines) out << Escaped(line) << ' ';
    return out << "}, rest " << Escaped(o.rest);
  }
};

Outcome ParseInChunks(const Chunks& chunks) {
  ArticleBody body;
  Fed fed = FeedChunks(
      chunks, [&](std::string_view chunk) { return body.Parse(chunk); });
  if (fed.result > 0 && !body.pending.empty()) {
    ADD_FAILURE() << "pending kept " << Escaped(body.pending);
  }
  return {fed.WholeResult(),
          {body.lines.begin(), body.lines.end()},
          fed.result > 0 ? fed.unused : std::string(body.pending)};
}

ArticleBody BodyOf(const LineList& lines, std::string_view pending = "") {
  ArticleBody body;
  for (const std::string& line : lines) body.AddLine(line);
  body.pending = pending;
  return body;
}

class ArticleBodyTest : public ::testing::Test {
 protected:
  int32_t Feed(std::string_view text) { return body.Parse(text); }
  LineList Lines() const { return {body.lines.begin(), body.lines.end()}; }
  std::string Written() const {
    std::ostringstream out;
    body.Write(out);
    return out.str();
  }

  ArticleBody body;
};

struct Case {
  const char* name;
  std::string_view text;
  Outcome expected;
};

// Each text given as the first text of a body.
const Case Cases[] = {
    {"lines stay as received up to the dot mark",
     "Hello\r\n..dots\r\n\r\n.\r\n",
     {2, {"Hello", "..dots", ""}, ""}},
    {"text after the dot mark is counted and dropped",
     "x\r\n.\r\n200 ok\r\n",
     {10, {"x"}, "200 ok\r\n"}},
    {"a text without a line end waits", "only", {0, {}, "only"}},
    {"a line end at the end of the text is held back",
     "a\r\n",
     {0, {}, "a\r\n"}},
    {"CR LF dot may still become the dot mark", "a\r\n.", {0, {}, "a\r\n."}},
    {"CR LF dot CR may still become the dot mark",
     "a\r\n.\r",
     {0, {}, "a\r\n.\r"}},
    {"CR LF CR cannot become the dot mark, so the line is taken",
     "a\r\n\r",
     {0, {"a"}, "\r"}},
    {"the mark at the start stores one empty line", "\r\n.\r\n", {2, {""}, ""}},
    {"a dot line at the start ends an empty body", ".\r\n", {2, {}, ""}},
    {"an empty body with the next reply behind it",
     ".\r\n211 next\r\n",
     {12, {}, "211 next\r\n"}},
    {"a dot at the start waits", ".", {0, {}, "."}},
    {"a dot and CR at the start wait", ".\r", {0, {}, ".\r"}},
    {"a line that only begins with a dot is a line",
     ".x\r\n.\r\n",
     {2, {".x"}, ""}},
    {"a dot-stuffed dot line is a line", "..\r\n.\r\n", {2, {".."}, ""}},
    {"dot CR CR LF is a line, not the mark",
     "a\r\n.\r\r\n.\r\n",
     {2, {"a", ".\r"}, ""}},
    {"lone CR and LF stay inside the line",
     "a\rb\nc\r\r\n\n\r\n.\r\n",
     {2, {"a\rb\nc\r", "\n"}, ""}},
    {"NUL and 8-bit bytes are ordinary bytes",
     "a\0b\r\n\0\r\n\xb1\xff\r\n.\r\n"sv,
     {2, {"a\0b"s, "\0"s, "\xb1\xff"}, ""}},
    {"no text", "", {0, {}, ""}},
};

// Guards the line splitting, the dot mark at the start and after a line,
// and the hold-back of a line end, for texts given in one piece.
TEST_F(ArticleBodyTest, WholeTextsParseAsDescribed) {
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseInChunks({c.text}), c.expected);
  }
}

// Guards against a chunk boundary changing the parse: the dot mark cut at
// any of its bytes is still found, and no line is cut twice or lost.
TEST_F(ArticleBodyTest, EveryCutGivesTheWholeTextResult) {
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.name);
    Outcome whole = ParseInChunks({c.text});
    ForEachCut(c.text, [&](const Chunks& chunks) {
      EXPECT_EQ(ParseInChunks(chunks), whole);
    });
  }
}

// Guards the end that completes a held-back line end in the next chunk.
TEST_F(ArticleBodyTest, DotLineInTheNextChunkEndsTheBody) {
  EXPECT_EQ(Feed("Line one\r\n"), NeedMoreText);
  EXPECT_EQ(Feed(".\r\n"), 2);
  EXPECT_EQ(Lines(), LineList{"Line one"});
  EXPECT_EQ(body.pending, "");
}

// Guards a line that fills many chunks, and that it is stored once, whole.
TEST_F(ArticleBodyTest, LongLineAcrossChunksIsStoredWhole) {
  std::string line(300000, 'x');
  for (size_t at = 0; at < line.size(); at += 1000) {
    ASSERT_EQ(Feed(std::string_view(line).substr(at, 1000)), NeedMoreText);
  }
  EXPECT_EQ(Feed("\r\nend\r\n.\r\n"), 2);
  EXPECT_EQ(Lines(), (LineList{line, "end"}));
}

// Guards the sending form: stuffing of leading dots, the suffix, the end
// text with or without pending, and what follows the end text.
TEST_F(ArticleBodyTest, NextLineHandsOutTheWireForm) {
  struct Call {
    int restart;
    std::string expected;
  };
  struct NextLineCase {
    const char* name;
    LineList lines;
    std::string_view pending;
    std::string_view suffix;
    std::vector<Call> calls;
  };
  const NextLineCase nextLineCases[] = {
      {"leading dots are doubled; an empty line stands before the end",
       {"a", ".b", ""},
       "",
       "\r\n",
       {{1, "a\r\n"}, {0, "..b\r\n"}, {0, "\r\n"}, {0, "\r\n.\r\n"}}},
      {"pending text goes before the end text, stuffed",
       {"a"},
       ".tail",
       "\r\n",
       {{1, "a\r\n"}, {0, "..tail\r\n.\r\n"}}},
      {"an empty body gives the end text at once",
       {},
       "",
       "\r\n",
       {{1, "\r\n.\r\n"}}},
      {"without restart a fresh body starts at its second line",
       {"a", "b"},
       "",
       "\r\n",
       {{0, "b\r\n"}, {0, "\r\n.\r\n"}}},
      {"past the end the end text repeats; restart goes back",
       {"a"},
       "",
       "\r\n",
       {{1, "a\r\n"}, {0, "\r\n.\r\n"}, {0, "\r\n.\r\n"}, {1, "a\r\n"}}},
      {"the suffix follows lines but not the end text",
       {".", "x"},
       "",
       "|",
       {{1, "..|"}, {0, "x|"}, {0, "\r\n.\r\n"}}},
  };
  for (const NextLineCase& c : nextLineCases) {
    SCOPED_TRACE(c.name);
    ArticleBody sent = BodyOf(c.lines, c.pending);
    for (const Call& call : c.calls) {
      EXPECT_EQ(sent.NextLine(call.restart, c.suffix), call.expected);
      EXPECT_LE(sent.readPos, sent.lines.size());
    }
  }
}

// Guards AddLine against stuffing what it is given or splitting it anywhere
// but at CR LF, which would end a line on the wire; a lone CR or LF stays.
TEST_F(ArticleBodyTest, AddLineSplitsOnlyAtCrLf) {
  struct AddCase {
    const char* name;
    std::string_view line;
    LineList expected;
  };
  const AddCase addCases[] = {
      {"a line without CR LF is stored as given", ".a\rb\nc", {".a\rb\nc"}},
      {"an empty line is a line", "", {""}},
      {"CR LF parts the lines", ".a\r\nb", {".a", "b"}},
      {"a CR LF at the end leaves an empty line behind", "a\r\n", {"a", ""}},
      {"a CR before the CR LF stays in the line", "a\r\r\n\nb", {"a\r", "\nb"}},
  };
  for (const AddCase& c : addCases) {
    SCOPED_TRACE(c.name);
    ArticleBody added;
    added.AddLine(c.line);
    EXPECT_EQ(LineList(added.lines.begin(), added.lines.end()), c.expected);
    EXPECT_EQ(added.readPos, 0u);
  }
}

// Guards a posting against a line holding CR LF "." CR LF: sent as it
// stands it would be the dot mark and end the article early on the wire.
TEST_F(ArticleBodyTest, AddedLineHoldingTheDotMarkIsSentStuffed) {
  body.AddLine("x\r\n.\r\ny");
  std::string sent = body.NextLine(1, "\r\n");
  while (body.readPos < body.lines.size()) sent += body.NextLine(0, "\r\n");
  EXPECT_EQ(Escaped(sent), Escaped("x\r\n..\r\ny\r\n\r\n.\r\n"));
  EXPECT_EQ(Written(), "x\r\n.\r\ny\r\n.\r\n");
}

// Guards the written form: lines as stored (dot-stuffing kept) with CR LF,
// then the "." line; stray CR, LF and NUL bytes go out untouched.
TEST_F(ArticleBodyTest, WriteGivesLinesThenTheDotLine) {
  EXPECT_EQ(Written(), ".\r\n");
  Feed("Hello\r\n..dots\r\n\r\na\rb\nc\0d\r\n.\r\n"sv);
  std::ostringstream out;
  EXPECT_EQ(body.Write(out), 4);
  EXPECT_EQ(out.str(), "Hello\r\n..dots\r\n\r\na\rb\nc\0d\r\n.\r\n"s);
}

// Guards the read position rules of copies: construction keeps it (counted
// in the copy's own lines), every assignment resets it, even onto itself.
TEST_F(ArticleBodyTest, CopyKeepsReadPositionAssignmentResetsIt) {
  struct CopyCase {
    const char* name;
    std::function<ArticleBody(ArticleBody&)> copy;
    size_t readPos;
  };
  const CopyCase copyCases[] = {
      {"copy construction", [](ArticleBody& s) { return ArticleBody(s); }, 1},
      {"move construction",
       [](ArticleBody& s) { return ArticleBody(std::move(s)); }, 1},
      {"copy assignment",
       [](ArticleBody& s) {
         ArticleBody target = BodyOf({"old", "old", "old"});
         target.readPos = 2;
         target = s;
         return target;
       },
       0},
      {"move assignment",
       [](ArticleBody& s) {
         ArticleBody target = BodyOf({"old", "old", "old"});
         target.readPos = 2;
         target = std::move(s);
         return target;
       },
       0},
      {"assignment to itself",
       [](ArticleBody& s) {
         ArticleBody& same = s;
         s = same;
         return std::move(s);
       },
       0},
      {"move assignment to itself",
       [](ArticleBody& s) {
         ArticleBody& same = s;
         s = std::move(same);
         return std::move(s);
       },
       0},
  };
  for (const CopyCase& c : copyCases) {
    SCOPED_TRACE(c.name);
    ArticleBody source = BodyOf({"a", "b", "c"}, "part");
    source.NextLine(1, "");
    source.NextLine(0, "");
    ArticleBody copy = c.copy(source);
    source = BodyOf({"changed"});
    EXPECT_EQ(copy.readPos, c.readPos);
    EXPECT_EQ(LineList(copy.lines.begin(), copy.lines.end()),
              (LineList{"a", "b", "c"}));
    EXPECT_EQ(copy.pending, "part");
    EXPECT_EQ(copy.NextLine(0, ""), copy.lines[c.readPos + 1]);
  }
}

}  // namespace
