#include "platform/QuickAck.h"

#include <gtest/gtest.h>

namespace {

// A loopback segment, and one of an Ethernet link.
constexpr uint32_t Loopback = 65483;
constexpr uint32_t Ethernet = 1448;

// The acknowledgement at once is asked for exactly while the answers still
// due, at the size of those read so far, fill less than a segment, and no
// close follows them; before any answer was read, always. Their size is
// judged from the answers read since several were first due.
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
      // A group list of 60 kB read before a burst of 64 small articles:
      // the articles' size is unknown until one of them is read, and then
      // it is theirs alone (with the list's bytes it would seem 4.8 kB).
      {"a burst behind a long list, none of it read yet",
       {65, 3, 60000, false, 3, 60000},
       32768,
       true},
      {"the same burst once ten of its 300-byte answers are read",
       {55, 13, 63000, false, 3, 60000},
       32768,
       true},
      {"a thousand of them due behind the list",
       {1024, 13, 63000, false, 3, 60000},
       32768,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WantsQuickAck(c.ahead, c.segment), c.wanted);
  }
}

// Where the answers due seem to fill a segment, the peer may stay silent
// for a bounded time before what arrived is acknowledged; with the last
// answer due, or a close behind it, the peer has nothing to hold back.
TEST(QuickAckTest, SilenceIsBoundedWhileSeveralAnswersAreDue) {
  struct Case {
    const char* name;
    AnswersAhead ahead;
    uint32_t silence;
  } cases[] = {
      {"a window of large answers", {64, 72, 2600000, false},
       LongestSilenceMicroseconds},
      {"two due", {2, 10, 50000, false}, LongestSilenceMicroseconds},
      {"the last one due", {1, 10, 50000, false}, 0},
      {"QUIT behind them", {64, 72, 2600000, true}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SilenceBeforeAck(c.ahead), c.silence);
  }
}

// The hold is a sixteenth of the time the answers due beyond the one being
// read take at the pace seen since the first wait with more than one due,
// at most LongestMicroseconds; none where nothing more can gather, where
// the pace is not known yet, or where the peer answers slowly.
TEST(QuickAckTest, RepliesGatherForASixteenthOfTheAnswersDue) {
  struct Case {
    const char* name;
    AnswersAhead first;  // at the first wait, at time 0
    AnswersAhead now;
    int64_t at;  // microseconds after the first wait
    uint32_t hold;
  } cases[] = {
      {"sixteen in flight, 30 us an answer",
       {16, 10, 3000, false}, {16, 20, 6000, false}, 300, 28},
      {"eight in flight", {8, 10, 3000, false}, {8, 20, 6000, false}, 300, 13},
      {"two in flight: a sixteenth of one answer",
       {2, 10, 3000, false}, {2, 110, 33000, false}, 3200, 2},
      {"a thousand in flight: at most the longest hold",
       {1024, 10, 3000, false}, {1024, 20, 6000, false}, 300, 200},
      {"the last answer due", {16, 10, 3000, false}, {1, 20, 6000, false}, 300,
       0},
      {"QUIT behind the last request",
       {16, 10, 3000, false}, {16, 20, 6000, true}, 300, 0},
      {"no answer read since the first wait",
       {16, 10, 3000, false}, {16, 10, 3000, false}, 300, 0},
      {"a peer just slower than the bound",
       {16, 10, 3000, false}, {16, 20, 6000, false}, 1000, 0},
      {"a peer just faster", {16, 10, 3000, false}, {16, 20, 6000, false}, 999,
       92},
      {"a far peer, 20 ms an answer",
       {16, 10, 3000, false}, {16, 20, 6000, false}, 200000, 0},
      {"the clock has not moved", {16, 10, 3000, false}, {16, 20, 6000, false},
       0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AckHold hold;
    EXPECT_EQ(hold.Before(c.first, 1000), 0u) << "the first wait holds none";
    EXPECT_EQ(hold.Before(c.now, 1000 + c.at), c.hold);
  }
}

// The pace counts from the first wait with more than one answer due: the
// login and the group's selection before it do not slow it down.
TEST(QuickAckTest, ThePaceCountsFromTheFirstWaitWithSeveralDue) {
  AckHold hold;
  EXPECT_EQ(hold.Before({1, 0, 0, false}, 0), 0u);
  EXPECT_EQ(hold.Before({1, 3, 300, false}, 50000), 0u);
  EXPECT_EQ(hold.Before({16, 3, 300, false}, 60000), 0u);
  EXPECT_EQ(hold.Before({16, 13, 3300, false}, 60300), 28u);
}

}  // namespace
