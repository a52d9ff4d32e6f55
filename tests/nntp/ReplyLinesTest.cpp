// The reader of multi-line replies, through the capability list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nntp/Buffers.h"
#include "tests/nntp/ClientFixture.h"

namespace {

constexpr char Greeting[] = "200 ready\r\n";
constexpr char ShortList[] = "101 list\r\nVERSION 2\r\n.\r\n";

using ReplyLinesTest = ClientFixture;

std::string Joined(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) joined += line + "|";
  return joined;
}

// Lines come without their line ends and with their doubled dots made
// single, wherever the pieces are cut; the reply ends at its mark and the
// next one is read in step.
TEST_F(ReplyLinesTest, LinesAreTakenToTheMark) {
  for (size_t segmentSize : {0, 1, 2, 5}) {
    SCOPED_TRACE(segmentSize);
    ScriptedServer::Options options;
    options.segmentSize = segmentSize;
    Serve({Reply(Greeting),
           Reply("101 list\r\nVERSION 2\r\n..dotted\r\n...\r\n\r\nREADER\r\n"
                 ".\r\n"),
           Reply("101 list\r\n.\r\n"), Reply(ShortList)},
          options);
    std::vector<std::string> lines = {"old"};
    EXPECT_EQ(client.Capabilities(lines), 1);
    EXPECT_EQ(Joined(lines), "VERSION 2|.dotted|..||READER|");
    EXPECT_EQ(client.Capabilities(lines), 1);
    EXPECT_EQ(Joined(lines), "");
    EXPECT_EQ(client.Capabilities(lines), 1);
    EXPECT_EQ(Joined(lines), "VERSION 2|");
    Sent();
  }
}

// Past its bound a list is read to its end and dropped there, whole lines
// kept; the next reply is still the next command's.
TEST_F(ReplyLinesTest, LongListIsCutAtWholeLines) {
  constexpr size_t Bound = 64 * 1024;
  constexpr size_t LineLength = 12;  // "CAP-nnnnnn\r\n"
  ScriptedServer::Step longList =
      RepeatedReply("101 list\r\n", "CAP-######\r\n", 20000, ".\r\n");
  longList.numbered = true;
  Serve({Reply(Greeting), longList, Reply(ShortList)});
  std::vector<std::string> lines;
  EXPECT_EQ(client.Capabilities(lines), 1);
  EXPECT_GE(lines.size(), Bound / LineLength);
  // Whole blocks are taken while the list is shorter than the bound.
  EXPECT_LE(lines.size(), (Bound + DataReceiveLimit) / LineLength);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string number = std::to_string(i);
    ASSERT_EQ(lines[i], "CAP-" + std::string(6 - number.size(), '0') + number);
  }
  EXPECT_EQ(client.Capabilities(lines), 1);
  EXPECT_EQ(Joined(lines), "VERSION 2|");
}

// A list the connection's end cuts short is no list.
TEST_F(ReplyLinesTest, ListCutByTheCloseIsLost) {
  Serve({Reply(Greeting), Reply("101 list\r\nVERSION 2\r\n.\r")});
  std::vector<std::string> lines = {"old"};
  EXPECT_EQ(client.Capabilities(lines), 0);
  EXPECT_EQ(Joined(lines), "");
  EXPECT_TRUE(client.connectionLost);
}

}  // namespace
