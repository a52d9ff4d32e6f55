#include "article/LineStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ios>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "article/TextBuffer.h"
#include "tests/article/ChunkedFeed.h"

namespace {

using LineList = std::vector<std::string>;

constexpr size_t First = LineStore::FirstChunkSize;
constexpr size_t Own = LineStore::OwnChunkLength;

std::string Joined(const LineList& lines) {
  std::string joined;
  for (const std::string& line : lines) joined += line + "\r\n";
  return joined;
}

std::string Written(const LineStore& store, size_t* count = nullptr) {
  std::ostringstream out;
  size_t written = store.Write(out);
  if (count != nullptr) *count = written;
  return out.str();
}

LineStore StoreOf(const LineList& lines) {
  LineStore store;
  for (const std::string& line : lines) store.AppendLine(line);
  return store;
}

// Checks every way of reading `store` against `expected`: the count, the
// lines in order by iterator and by position, by position backwards and in
// strides (which start from the noted places instead of the cursor), the
// last line and the written bytes.
void ExpectLines(const LineStore& store, const LineList& expected) {
  ASSERT_EQ(store.size(), expected.size());
  EXPECT_EQ(store.empty(), expected.empty());
  EXPECT_EQ(LineList(store.begin(), store.end()), expected);
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(store[i], expected[i]) << "in order, line " << i;
  }
  for (size_t i = expected.size(); i-- > 0;) {
    ASSERT_EQ(store[i], expected[i]) << "backwards, line " << i;
  }
  for (size_t stride : {2, 7, 63, 64, 65, 1000}) {
    for (size_t i = 0; i < expected.size(); i += stride) {
      ASSERT_EQ(store[i], expected[i]) << "stride " << stride << ", line " << i;
    }
  }
  if (!expected.empty()) {
    EXPECT_EQ(store.back(), expected.back());
  }
  size_t count = 0;
  EXPECT_EQ(Written(store, &count), Joined(expected));
  EXPECT_EQ(count, expected.size());
}

LineList Repeated(const std::string& line, size_t count) {
  return LineList(count, line);
}

// Lines that differ from each other, so a line read from a wrong position
// shows.
LineList Numbered(const std::string& prefix, size_t count) {
  LineList lines;
  for (size_t i = 0; i < count; ++i)
    lines.push_back(prefix + std::to_string(i));
  return lines;
}

LineList Concat(std::vector<LineList> parts) {
  LineList all;
  for (LineList& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct Case {
  const char* name;
  LineList lines;
};

// Lines that meet the store's edges: the end of a chunk, a line that just
// fits or just does not, lines long enough for a chunk of their own between
// short ones, and lone CR and LF next to the CR LF that ends a line. Made
// when a test runs: megabytes of static data would sit in every process the
// test program starts.
std::vector<Case> LayoutCases() {
  return {
      {"no lines", {}},
      {"one empty line", {""}},
      {"empty lines over many chunks and noted places",
       Repeated("", 3 * First + 1000)},
      {"numbered lines over many chunks and noted places", Numbered("", 5000)},
      {"a line that fills the first chunk exactly, then one more",
       {std::string(First - 2, 'a'), "b"}},
      {"a line one byte too long for what is left of a chunk",
       {"x", std::string(First - 3, 'a'), std::string(First - 4, 'b'), "c"}},
      {"lone CR and LF at a line's edges",
       {"\r", "\n", "a\r", "\nb", "\r\r", "\n\n", "\n\r", "", "\r\rx\n\n"}},
      {"lines just below and at the length of a chunk of their own",
       Concat({Numbered("s", 100),
               {std::string(Own - 3, 'a')},
               Numbered("t", 70),
               {std::string(Own - 2, 'b')},
               Numbered("u", 70),
               {std::string(Own - 1, 'c'), "v", std::string(3 * Own, 'd')},
               Numbered("w", 130)})},
      {"chunks of the largest size", Numbered("line ", 300000)},
  };
}

// Guards the layout: a line cut at a chunk's end, a run that goes on in its
// chunk after a line that got a chunk of its own, a CR or LF inside a line
// taken for its end, a noted place off by one line.
TEST(LineStoreTest, EveryReadingGivesTheAppendedLines) {
  for (const Case& c : LayoutCases()) {
    SCOPED_TRACE(c.name);
    ExpectLines(StoreOf(c.lines), c.lines);
  }
}

// Guards the lines already stored against appending: chunks never move, so
// a view taken early must still hold its line.
TEST(LineStoreTest, ViewsSurviveAppending) {
  LineStore store;
  store.AppendLine("first");
  std::string_view first = store[0];
  for (int i = 0; i < 200000; ++i) store.AppendLine("more lines");
  store.AppendLine(std::string(3 * Own, 'x'));
  EXPECT_EQ(first, "first");
  EXPECT_EQ(store.back(), std::string(3 * Own, 'x'));
}

// Guards Append against a CR LF inside the text, which would make two lines
// of one in the stored bytes.
TEST(LineStoreTest, AppendSplitsAtCrLf) {
  LineStore store;
  EXPECT_EQ(store.Append("a\r\nb\rc\n\r\n"), 3u);
  EXPECT_EQ(store.Append(""), 1u);
  ExpectLines(store, {"a", "b\rc\n", "", ""});
}

// Guards the hand-over of a long line's block: the line must arrive whole,
// the bytes behind its CR LF must not, and the text must be left empty.
TEST(LineStoreTest, AdoptedLineIsStoredWithoutItsTail) {
  struct AdoptCase {
    const char* name;
    std::string text;
    size_t length;
    LineList expected;
  };
  const std::string huge(5 * LineStore::LastChunkSize + 3, 'h');
  const AdoptCase adoptCases[] = {
      {"a short line with text behind it",
       "line\r\nrest",
       4,
       {"a", "line", "z"}},
      {"a huge line", huge + "\r\n", huge.size(), {"a", huge, "z"}},
      {"an empty line", "\r\n", 0, {"a", "", "z"}},
      {"no CR LF behind the line: copied", "lineX", 4, {"a", "line", "z"}},
  };
  for (const AdoptCase& c : adoptCases) {
    SCOPED_TRACE(c.name);
    LineStore store;
    store.AppendLine("a");
    TextBuffer text(c.text);
    store.AdoptLine(text, c.length);
    EXPECT_TRUE(text.empty());
    store.AppendLine("z");
    ExpectLines(store, c.expected);
  }
}

// Guards copies against sharing chunks or a cursor with their source: each
// must keep its own lines when the other changes or goes away.
TEST(LineStoreTest, CopiesAreIndependent) {
  const LineList lines =
      Concat({Numbered("line ", 300), {std::string(2 * Own, 'l')}, {"end"}});
  LineStore source = StoreOf(lines);
  static_cast<void>(source[150]);

  LineStore constructed(source);
  LineStore assigned = StoreOf({"old", "old"});
  assigned = source;
  LineStore self = source;
  LineStore& same = self;
  self = same;
  source.AppendLine("added to the source");
  constructed.AppendLine("added to the copy");
  ExpectLines(assigned, lines);
  ExpectLines(self, lines);
  ExpectLines(constructed, Concat({lines, {"added to the copy"}}));
  LineStore moved(std::move(source));
  ExpectLines(moved, Concat({lines, {"added to the source"}}));
  ExpectLines(source, {});
  source.AppendLine("reused");
  ExpectLines(source, {"reused"});
  assigned.Clear();
  ExpectLines(assigned, {});
  ExpectLines(self, lines);
}

// Guards a recycled store against its old lines and room: after a block of
// any layout, built line by line or copied (a copy has no room to keep),
// the next block must read as in a new store, also when it starts again in
// the kept first chunk, and again after a second recycling.
TEST(LineStoreTest, RecycledStoreHoldsOnlyTheNextLines) {
  const std::vector<Case> cases = LayoutCases();
  for (bool copied : {false, true}) {
    for (const Case& before : cases) {
      LineStore built = StoreOf(before.lines);
      LineStore store = copied ? LineStore(built) : std::move(built);
      for (const Case& after : cases) {
        // The largest layout is read once, in
        // EveryReadingGivesTheAppendedLines.
        if (after.lines.size() > 100000) continue;
        SCOPED_TRACE(std::string(copied ? "copied " : "") + before.name +
                     ", then " + after.name);
        if (!store.empty()) static_cast<void>(store[store.size() / 2]);
        store.Recycle();
        ExpectLines(store, {});
        for (const std::string& line : after.lines) store.AppendLine(line);
        ExpectLines(store, after.lines);
      }
    }
  }
}

// A buffer that takes at most `room` bytes in all, into `taken`.
class ShortBuffer : public std::streambuf {
 public:
  explicit ShortBuffer(std::streamsize bytes) : room(bytes) {}
  std::string taken;

 protected:
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    std::streamsize took = std::min(count, room);
    room -= took;
    taken.append(bytes, static_cast<size_t>(took));
    return took;
  }

 private:
  std::streamsize room;
};

// Guards the write into a stream that cannot take the lines, as the
// stream's own write behaves: a stream already failed takes nothing, and
// one whose buffer takes less goes bad.
TEST(LineStoreTest, WriteLeavesTheStreamAsItsOwnWriteWould) {
  const LineStore store = StoreOf(Concat({Numbered("line ", 300),
                                          {std::string(2 * Own, 'l')},
                                          Numbered("more ", 10)}));
  std::ostringstream failed;
  failed.setstate(std::ios::failbit);
  store.Write(failed);
  EXPECT_EQ(failed.str(), "");
  EXPECT_TRUE(failed.fail());

  ShortBuffer buffer(100);
  std::ostream shortOut(&buffer);
  store.Write(shortOut);
  EXPECT_EQ(buffer.taken, Written(store).substr(0, 100));
  EXPECT_TRUE(shortOut.bad());
}

// Guards equality against comparing layouts instead of lines: the same
// lines held in differently cut chunks are equal; a line moved across a
// line end is not.
TEST(LineStoreTest, EqualityComparesLines) {
  const std::string longLine(3 * Own, 'q');
  LineStore appended = StoreOf({"a", longLine, "b"});
  LineStore adopted;
  adopted.AppendLine("a");
  TextBuffer text(longLine + "\r\n");
  adopted.AdoptLine(text, longLine.size());
  adopted.AppendLine("b");
  LineStore copied(adopted);
  EXPECT_TRUE(appended == adopted);
  EXPECT_TRUE(copied == appended);
  EXPECT_TRUE(LineStore() == LineStore());
  EXPECT_FALSE(StoreOf({"ab"}) == StoreOf({"a", "b"}));
  EXPECT_FALSE(StoreOf({"a", "b"}) == StoreOf({"a", "c"}));
  EXPECT_FALSE(StoreOf({"a", ""}) == StoreOf({"a"}));
  EXPECT_FALSE(StoreOf({""}) == LineStore());
}

}  // namespace
