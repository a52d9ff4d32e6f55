#pragma once

#include <cstdint>

// What a receive knows about the answers still to come on its connection.
struct AnswersAhead {
  uint32_t due = 1;           // answers awaited, the one being read included
  uint64_t read = 0;          // answers read to their end so far
  uint64_t bytesRead = 0;     // bytes received so far
  bool closeFollows = false;  // the peer closes behind the last one due
  // The answers read and the bytes received before several answers were
  // first due: the answers' size is judged from those that came after, as
  // a long list or a greeting ahead of a burst says nothing of its size.
  uint64_t readBefore = 0;
  uint64_t bytesBefore = 0;
};

// Whether a receive asks for what arrives to be acknowledged at once. A
// server that writes a status line and the rest of its reply in two writes
// holds the second back until the first is acknowledged; a delayed
// acknowledgement would stall that reply by tens of milliseconds. That
// holding-back stops once the server has a whole segment (`segmentSize`
// bytes) to send, and the peer's close pushes out whatever it holds. So an
// acknowledgement at once buys something only while the answers due, at
// the size of those read so far, fill less than a segment and no close
// follows them; with more due it would only make the server send every
// reply in a segment of its own, each one more wake-up here. Before any
// answer has been read their size is unknown, and it is asked for; so it
// is when several are due for the first time, until one of those is read.
bool WantsQuickAck(const AnswersAhead& ahead, uint32_t segmentSize);

// How long a receive that is about to wait, where WantsQuickAck says no,
// lets the peer stay silent before it acknowledges what arrived: 0 with
// only the last answer due or a close behind it. The answers' size is an
// estimate, and one large answer makes those after it seem large; a server
// that holds back a short write for the acknowledgement would then wait
// for the delayed one, 40 ms or more, at every refill. A server that is
// only busy sends on by itself within this time and loses nothing; a
// shorter bound would make a busy one send in short segments.
constexpr uint32_t LongestSilenceMicroseconds = 5000;
uint32_t SilenceBeforeAck(const AnswersAhead& ahead);

// How long a receive that is about to wait first lets the peer's replies
// gather before it asks for what arrived to be acknowledged. A server that
// holds back its small writes until the last one is acknowledged sends
// what it writes meanwhile in one segment: one wake-up on each side for
// several replies, instead of two for each. Holding pays while the server
// has further requests to answer and answers them quickly; it is kept to a
// sixteenth of the time the answers due take at the pace seen so far, so
// that the server never runs out of work while it waits. A peer slower
// than `SlowAnswerMicroseconds` an answer (a far or a busy one) gathers
// next to nothing in such a hold, and is acknowledged at once.
class AckHold {
 public:
  static constexpr int64_t SlowAnswerMicroseconds = 100;
  static constexpr uint32_t LongestMicroseconds = 200;

  // Microseconds to wait for the peer at `now` (microseconds on a
  // monotonic clock) before the acknowledgement is asked for; 0 asks at
  // once. The pace is counted from the first call with more than one
  // answer due.
  uint32_t Before(const AnswersAhead& ahead, int64_t now);

 private:
  int64_t since = -1;  // when the pace began to count
  uint64_t readSince = 0;
};
