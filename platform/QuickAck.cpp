#include "platform/QuickAck.h"

#include <algorithm>

bool WantsQuickAck(const AnswersAhead& ahead, uint32_t segmentSize) {
  if (ahead.closeFollows) return false;
  uint64_t answers = ahead.read - ahead.readBefore;
  if (answers == 0 || segmentSize == 0) return true;
  // The bytes still due at the answers' average size so far; counted in
  // whole bytes per answer so that many small answers never overflow.
  uint64_t average = (ahead.bytesRead - ahead.bytesBefore) / answers;
  return uint64_t{ahead.due} * average < segmentSize;
}

uint32_t SilenceBeforeAck(const AnswersAhead& ahead) {
  if (ahead.closeFollows || ahead.due < 2) return 0;
  return LongestSilenceMicroseconds;
}

uint32_t AckHold::Before(const AnswersAhead& ahead, int64_t now) {
  // With the last answer due, or a close behind it, nothing more gathers.
  if (ahead.closeFollows || ahead.due < 2) return 0;
  if (since < 0) {
    since = now;
    readSince = ahead.read;
    return 0;
  }
  if (ahead.read <= readSince || now <= since) return 0;
  uint64_t pace =
      static_cast<uint64_t>(now - since) / (ahead.read - readSince);
  if (pace >= SlowAnswerMicroseconds) return 0;
  uint64_t hold = pace * (ahead.due - 1) / 16;
  return static_cast<uint32_t>(
      std::min<uint64_t>(hold, LongestMicroseconds));
}
