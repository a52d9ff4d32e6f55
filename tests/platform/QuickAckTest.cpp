#include "platform/QuickAck.h"

#include <gtest/gtest.h>

namespace {

// A loopback segment, and one of an Ethernet link.
constexpr uint32_t Loopback = 65483;
constexpr uint32_t Ethernet = 1448;

// The acknowledgement at once is asked for exactly while the answers still
// due, at the size of those read so far, fill less than a segment, and no
// close follows them; before any answer was read, always.
TEST(QuickAckTest, AskedWhileTheAnswersDueFillLessThanASegment) {
  struct Case {
    const char* name;
    AnswersAhead ahead;
    uint32_t segment;
    bool wanted;
  } cases[] = {
      {"nothing said: one answer due, none read", {}, Loopback, true},
      {"the greeting", {1, 0, 0, false}, Loopback, true},
      {"the first burst, no answer read yet",
       {1024, 0, 0, false},
       Loopback,
       true},
      {"one request at a time", {1, 2000, 670000, false}, Loopback, true},
      {"sixteen small replies in flight",
       {16, 500, 167500, false},
       Loopback,
       true},
      {"a thousand small replies in flight",
       {1024, 500, 167500, false},
       Loopback,
       false},
      {"the last 195 of them: just under a segment",
       {195, 1805, 604675, false},
       Loopback,
       true},
      {"196 of them: just over", {196, 1804, 604340, false}, Loopback, false},
      {"sixteen small replies on Ethernet",
       {16, 500, 167500, false},
       Ethernet,
       false},
      {"four small replies on Ethernet",
       {4, 500, 167500, false},
       Ethernet,
       true},
      {"QUIT behind the last request",
       {1, 1999, 669665, true},
       Loopback,
       false},
      {"QUIT behind a window of large replies",
       {16, 10, 5000000, true},
       Ethernet,
       false},
      {"the segment size unknown", {1024, 500, 167500, false}, 0, true},
      {"answers so large their product passes 32 bits",
       {4000000000u, 1, 4000000000u, false},
       Loopback,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WantsQuickAck(c.ahead, c.segment), c.wanted);
  }
}

}  // namespace
