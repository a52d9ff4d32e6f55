#include "article/TextBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace {

using namespace std::string_literals;

// Guards appending and assigning a part of the buffer itself: the block may
// move while it grows, and the part must be read from where it went.
TEST(TextBufferTest, OwnBytesSurviveGrowth) {
  TextBuffer text("abc\0def"s);
  for (int i = 0; i < 12; ++i) text.Append(text.View());
  EXPECT_EQ(text.size(), 7u << 12);
  EXPECT_EQ(text.View().substr(0, 14), "abc\0defabc\0def"s);
  text = text.View().substr(4, 6);
  EXPECT_EQ(text, "defabc");
  text.RemovePrefix(3);
  EXPECT_EQ(text, "abc");
  text.Append('!');
  EXPECT_EQ(text, "abc!");
}

// Guards the hand-over of a block: exactly the kept bytes, and nothing left
// behind that the buffer would free a second time.
TEST(TextBufferTest, TakenBytesLeaveTheBufferEmpty) {
  std::string line(100000, 'x');
  TextBuffer text(line + "\r\nrest");
  OwnedBytes taken = text.TakeBytes(line.size() + 2);
  EXPECT_EQ(std::string_view(taken.get(), line.size() + 2), line + "\r\n");
  EXPECT_TRUE(text.empty());
  text.Append("again");
  EXPECT_EQ(text, "again");
}

// Guards copies and moves against sharing a block.
TEST(TextBufferTest, CopiesAreIndependent) {
  TextBuffer source("part");
  TextBuffer copy(source);
  TextBuffer assigned("old");
  assigned = source;
  source.Append(" more");
  EXPECT_EQ(copy, "part");
  EXPECT_EQ(assigned, "part");
  TextBuffer moved(std::move(source));
  EXPECT_EQ(moved, "part more");
  EXPECT_TRUE(source.empty());
  source = "reused";
  EXPECT_EQ(source, "reused");
  EXPECT_EQ(moved, "part more");
}

}  // namespace
