#pragma once

#include <cstdint>

// What a receive knows about the answers still to come on its connection.
struct AnswersAhead {
  uint32_t due = 1;           // answers awaited, the one being read included
  uint64_t read = 0;          // answers read to their end so far
  uint64_t bytesRead = 0;     // bytes received so far
  bool closeFollows = false;  // the peer closes behind the last one due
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
// answer has been read their size is unknown, and it is asked for.
bool WantsQuickAck(const AnswersAhead& ahead, uint32_t segmentSize);
