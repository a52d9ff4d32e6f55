#include "article/Article.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <random>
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

std::string WrittenBy(const Article& article) {
  std::ostringstream out;
  article.Write(out);
  return out.str();
}

using FieldIndex = std::map<std::string, int32_t, std::less<>>;

// Everything an article's feed leaves behind. `rest` is the text after the
// final mark once complete, otherwise the text not yet taken (the pending
// text of the parser at work, then chunks never fed); the other parser's
// pending text must then be empty.
struct Outcome {
  int32_t result = 0;
  int32_t state = ReadingHeader;
  LineList headerLines;
  FieldIndex fieldIndex;
  std::string articleNumber;
  std::string statusText;
  LineList bodyLines;
  std::string rest;
  std::string idlePending;

  bool operator==(const Outcome&) const = default;

  friend std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    out << "result " << o.result << ", state " << o.state << ", header {";
    for (const std::string& line : o.headerLines) out << Escaped(line) << ' ';
    out << "}, index {";
    for (const auto& [name, at] : o.fieldIndex) {
      out << Escaped(name) << ':' << at << ' ';
    }
    out << "}, number " << Escaped(o.articleNumber) << ", status "
        << Escaped(o.statusText) << ", body {";
    for (const std::string& line : o.bodyLines) out << Escaped(line) << ' ';
    return out << "}, rest " << Escaped(o.rest) << ", idle pending "
               << Escaped(o.idlePending);
  }
};

Outcome FeedInChunks(Article& article, const Chunks& chunks) {
  Fed fed = FeedChunks(
      chunks, [&](std::string_view chunk) { return article.Feed(chunk); });
  bool inBody = article.state == ReadingBody || article.state == Complete;
  std::string working(inBody ? article.body.pending : article.header.pending);
  std::string idle(inBody ? article.header.pending : article.body.pending);
  const ArticleHeader& header = article.header;
  return {fed.WholeResult(),
          article.state,
          {header.lines.begin(), header.lines.end()},
          header.FieldIndex(),
          header.articleNumber,
          header.statusText,
          {article.body.lines.begin(), article.body.lines.end()},
          fed.result > 0 ? fed.unused : working + fed.unused,
          idle};
}

Outcome FeedInChunks(const Chunks& chunks) {
  Article article;
  return FeedInChunks(article, chunks);
}

class ArticleTest : public ::testing::Test {
 protected:
  int32_t Feed(std::string_view text) { return article.Feed(text); }
  LineList Lines() const {
    LineList lines(article.header.lines.begin(), article.header.lines.end());
    lines.insert(lines.end(), article.body.lines.begin(),
                 article.body.lines.end());
    return lines;
  }
  std::string Written() const { return WrittenBy(article); }

  Article article;
};

struct Expected {
  int32_t result;
  int32_t state;
  LineList headerLines;
  LineList bodyLines;
  std::string rest;
};

struct Case {
  const char* name;
  std::string_view text;
  Expected expected;
};

// The data of replies after their status line, each given in one piece.
const Case Cases[] = {
    {"one chunk ends header and body",
     "Subject: hi\r\n\r\nHello\r\n.\r\n",
     {2, Complete, {"Subject: hi"}, {"Hello"}, ""}},
    {"the next reply after the article is counted, not kept",
     "Subject: hi\r\n\r\nx\r\n.\r\n223 next\r\n",
     {12, Complete, {"Subject: hi"}, {"x"}, "223 next\r\n"}},
    {"an empty body stores no body line",
     "Subject: hi\r\n\r\n.\r\n",
     {2, Complete, {"Subject: hi"}, {}, ""}},
    {"an empty first body line is kept",
     "Subject: hi\r\n\r\n\r\nx\r\n.\r\n",
     {2, Complete, {"Subject: hi"}, {"", "x"}, ""}},
    {"a body of one empty line",
     "Subject: hi\r\n\r\n\r\n.\r\n",
     {2, Complete, {"Subject: hi"}, {""}, ""}},
    {"a reply that ends inside its header has no body",
     "Subject: hi\r\n.\r\nrest",
     {6, Complete, {"Subject: hi"}, {}, "rest"}},
    {"a line without ':' fails the article",
     "Garbage line\r\nx",
     {LineWithoutColon, Failed, {"Garbage line"}, {}, "x"}},
    {"a 220 line without a blank fails the article",
     "220 123\r\nSubject: hi\r\n\r\n.\r\n",
     {StatusLineWithoutBlank,
      Failed,
      {"220 123"},
      {},
      "Subject: hi\r\n\r\n.\r\n"}},
    {"a status line passes through the header",
     "220 5 <id@x> article\r\nSubject: s\r\n\r\nbody\r\n.\r\n",
     {2, Complete, {"220 5 <id@x> article", "Subject: s"}, {"body"}, ""}},
    {"folded header lines and dot-stuffed body lines stay as received",
     "Subject: a\r\n\tb: c\r\n d\r\n\r\n..\r\n..x\r\n.\r\n",
     {2, Complete, {"Subject: a", "\tb: c", " d"}, {"..", "..x"}, ""}},
    {"NUL and 8-bit bytes are ordinary bytes",
     "X: a\0b\r\n\r\n\0\xb1\r\n.\r\n"sv,
     {2, Complete, {"X: a\0b"s}, {"\0\xb1"s}, ""}},
    {"an unfinished header waits",
     "Subject: hi\r\n",
     {0, ReadingHeader, {}, {}, "Subject: hi\r\n"}},
    {"an unfinished body waits",
     "Subject: hi\r\n\r\nHello\r\n.",
     {0, ReadingBody, {"Subject: hi"}, {}, "Hello\r\n."}},
    {"a dot and CR at the start of the body wait",
     "Subject: hi\r\n\r\n.\r",
     {0, ReadingBody, {"Subject: hi"}, {}, ".\r"}},
};

// Guards the hand-over from header to body within one chunk, the end of
// the body, and the final states, for replies given in one piece.
TEST_F(ArticleTest, WholeRepliesFeedAsDescribed) {
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome = FeedInChunks({c.text});
    EXPECT_EQ(outcome.result, c.expected.result);
    EXPECT_EQ(outcome.state, c.expected.state);
    EXPECT_EQ(outcome.headerLines, c.expected.headerLines);
    EXPECT_EQ(outcome.bodyLines, c.expected.bodyLines);
    EXPECT_EQ(outcome.rest, c.expected.rest);
    EXPECT_EQ(outcome.idlePending, "");
  }
}

// Guards the hand-over when the header ends mid-chunk or a chunk ago: no
// header text may reach the body, and no body text may be lost or doubled.
TEST_F(ArticleTest, EveryCutGivesTheWholeReplyResult) {
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.name);
    Outcome whole = FeedInChunks({c.text});
    ForEachCut(c.text, [&](const Chunks& chunks) {
      EXPECT_EQ(FeedInChunks(chunks), whole);
    });
  }
}

// Guards the states the retrieval waits on, chunk by chunk.
TEST_F(ArticleTest, StateFollowsTheChunks) {
  EXPECT_EQ(Feed("Subject: hi\r\n"), NeedMoreText);
  EXPECT_EQ(article.state, ReadingHeader);
  EXPECT_EQ(Feed("\r\nHello\r\n"), NeedMoreText);
  EXPECT_EQ(article.state, ReadingBody);
  EXPECT_GT(Feed(".\r\n"), 0);
  EXPECT_EQ(article.state, Complete);
  EXPECT_EQ(Lines(), (LineList{"Subject: hi", "Hello"}));
}

// Guards the final states against taking more text: a retrieval that feeds
// again must not grow or change a finished article.
TEST_F(ArticleTest, FinishedArticlesIgnoreMoreText) {
  struct FinalCase {
    const char* name;
    std::string_view text;
    int32_t state;
  };
  const FinalCase finalCases[] = {
      {"complete", "Subject: hi\r\n\r\nHello\r\n.\r\n", Complete},
      {"failed", "Garbage line\r\nx", Failed},
  };
  for (const FinalCase& c : finalCases) {
    SCOPED_TRACE(c.name);
    Article finished;
    finished.Feed(c.text);
    ASSERT_EQ(finished.state, c.state);
    std::string before = WrittenBy(finished);
    std::string pendingBefore(finished.header.pending);
    EXPECT_EQ(finished.Feed("More: text\r\n\r\nmore\r\n.\r\n"), NeedMoreText);
    EXPECT_EQ(finished.state, c.state);
    EXPECT_EQ(WrittenBy(finished), before);
    EXPECT_EQ(finished.header.pending, pendingBefore);
  }
}

// Guards the written form and its count: header lines, the empty line,
// body lines, the "." line.
TEST_F(ArticleTest, WriteGivesHeaderThenBody) {
  EXPECT_EQ(Written(), "\r\n.\r\n");
  Feed("From: ann\r\nSubject: b\r\n\r\nHello\r\n..dots\r\n\r\n.\r\n");
  std::ostringstream out;
  EXPECT_EQ(article.Write(out), 5);
  EXPECT_EQ(out.str(),
            "From: ann\r\nSubject: b\r\n\r\nHello\r\n..dots\r\n\r\n.\r\n");
}

// Guards assignment into the run's own article: everything the run and the
// posting operation read must come over, and stay valid without the source.
TEST_F(ArticleTest, AssignedArticleMatchesItsSource) {
  Feed("Subject: hi\r\nFrom: ann\r\n\r\nHello\r\n.\r\n");
  article.reply = "220 5 <id@x> article\r\n";
  Article copy;
  copy.Feed("Old: line\r\n");
  copy = article;
  std::string written = Written();
  article = Article();
  EXPECT_EQ(copy.state, Complete);
  EXPECT_EQ(copy.reply, "220 5 <id@x> article\r\n");
  EXPECT_EQ(copy.header.Field("From", "\r\n"), "From: ann\r\n");
  EXPECT_EQ(copy.body.NextLine(1, "\r\n"), "Hello\r\n");
  EXPECT_EQ(WrittenBy(copy), written);
}

// Guards the run's one article, recycled between replies: whatever the one
// before left (a failed header, a body cut short, a status line, pending
// text, many chunks, a line of a chunk of its own), the next reply must
// read as into a new article.
TEST_F(ArticleTest, RecycledArticleReadsTheNextReplyAsANewOne) {
  std::string large =
      "Subject: large\r\n" + std::string(40000, 'h') + ": long\r\n\r\n";
  for (int i = 0; i < 20000; ++i)
    large += "body line " + std::to_string(i) + "\r\n";
  large += std::string(70000, 'b') + "\r\n.\r\n";
  std::vector<std::string_view> befores = {large};
  for (const Case& c : Cases) befores.push_back(c.text);
  for (std::string_view before : befores) {
    for (const Case& c : Cases) {
      SCOPED_TRACE(Escaped(before.substr(0, 40)) + ", then " + c.name);
      Article recycled;
      recycled.reply = "220 5 <id@x> article\r\n";
      FeedInChunks(recycled, ChunksOf(before, 7));
      static_cast<void>(recycled.body.NextLine(0, ""));
      recycled.Recycle();
      EXPECT_EQ(recycled.reply, "");
      Article fresh;
      EXPECT_EQ(FeedInChunks(recycled, {c.text}),
                FeedInChunks(fresh, {c.text}));
      EXPECT_EQ(WrittenBy(recycled), WrittenBy(fresh));
      EXPECT_EQ(recycled.header.EndedAtDotMark(),
                fresh.header.EndedAtDotMark());
      for (size_t at = 0; at <= fresh.header.lines.size(); ++at) {
        EXPECT_EQ(recycled.header.IsField(at), fresh.header.IsField(at)) << at;
      }
      EXPECT_EQ(recycled.body.NextLine(0, "|"), fresh.body.NextLine(0, "|"));
    }
  }
}

// Random wire text of one line: 8-bit bytes, NUL, lone CR and LF, dots
// and colons, but never CR LF.
std::string RandomLine(std::mt19937& rng, size_t maxLength) {
  static constexpr std::string_view Palette =
      "abcXYZ019 .:-<>@\t\r\n\0\x7f\x80\xb1\xe6\xff"sv;
  std::uniform_int_distribution<size_t> length(0, maxLength);
  std::uniform_int_distribution<size_t> pick(0, Palette.size() - 1);
  std::string line;
  for (size_t n = length(rng); n > 0; --n) {
    char c = Palette[pick(rng)];
    if (c == '\n' && !line.empty() && line.back() == '\r') c = 'n';
    line += c;
  }
  return line;
}

// A server sends a line that begins with "." with one more "." in front.
std::string DotStuffed(std::string line) {
  return line.starts_with('.') ? "." + line : line;
}

// One header line as a server sends it: a field, a folded line, or a line
// of at most five characters.
std::string RandomHeaderLine(std::mt19937& rng) {
  switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
    case 0:
      return (rng() % 2 ? "\t" : " ") + RandomLine(rng, 30);
    case 1: {
      std::string shortLine = DotStuffed(RandomLine(rng, 3));
      return shortLine.empty() ? "x" : shortLine;
    }
    default: {
      static constexpr std::string_view NameBytes = "ABCabcxyz-_0\xe6";
      std::string name;
      for (size_t n = 1 + rng() % 12; n > 0; --n) {
        name += NameBytes[rng() % NameBytes.size()];
      }
      return name + ":" + RandomLine(rng, 60);
    }
  }
}

// Guards the promise the output file rests on: for every article whose
// header ends at its blank line, in whatever chunks it arrives, Write gives
// back exactly the reply data as it came on the wire, dot-stuffing kept,
// and Feed ends exactly at the final dot mark.
TEST_F(ArticleTest, WriteGivesBackTheWireBytesOfEveryArticle) {
  constexpr uint32_t Seed = 417;
  constexpr size_t MaxChunkSizes[] = {1, 2, 7, 64, 1022};
  std::mt19937 rng(Seed);
  for (int number = 0; number < 600; ++number) {
    SCOPED_TRACE("article " + std::to_string(number) + " from seed " +
                 std::to_string(Seed));
    std::string wire;
    size_t headerLines = 1 + rng() % 8;
    for (size_t n = headerLines; n > 0; --n) {
      wire += RandomHeaderLine(rng) + "\r\n";
    }
    wire += "\r\n";
    size_t bodyLines = rng() % 4 == 0 ? 0 : rng() % 20;
    for (size_t n = bodyLines; n > 0; --n) {
      std::string line = rng() % 8 == 0 ? "." : RandomLine(rng, 80);
      wire += DotStuffed(line) + "\r\n";
    }
    wire += ".\r\n";
    std::string next = rng() % 2 ? "223 1 <n@x> next\r\n" : "";
    uint32_t chunkSeed = rng();
    size_t maxChunk = MaxChunkSizes[rng() % std::size(MaxChunkSizes)];
    SCOPED_TRACE("wire " + Escaped(wire) + " in chunks of at most " +
                 std::to_string(maxChunk) + " from seed " +
                 std::to_string(chunkSeed));

    Article fetched;
    Outcome outcome =
        FeedInChunks(fetched, RandomChunks(wire + next, chunkSeed, maxChunk));
    EXPECT_EQ(outcome.result, static_cast<int32_t>(2 + next.size()));
    EXPECT_EQ(outcome.rest, next);
    EXPECT_EQ(fetched.state, Complete);
    std::ostringstream out;
    EXPECT_EQ(fetched.Write(out),
              static_cast<int32_t>(headerLines + bodyLines));
    EXPECT_EQ(out.str(), wire);
  }
}

}  // namespace
