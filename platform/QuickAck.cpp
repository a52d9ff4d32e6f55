#include "platform/QuickAck.h"

bool WantsQuickAck(const AnswersAhead& ahead, uint32_t segmentSize) {
  if (ahead.closeFollows) return false;
  if (ahead.read == 0 || segmentSize == 0) return true;
  // The bytes still due at the answers' average size so far; counted in
  // whole bytes per answer so that many small answers never overflow.
  uint64_t average = ahead.bytesRead / ahead.read;
  return uint64_t{ahead.due} * average < segmentSize;
}
