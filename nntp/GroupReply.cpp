#include "nntp/GroupReply.h"

#include <cstdint>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of the digit run at `at`, moving `at` past it.
uint64_t DigitRun(std::string_view text, size_t& at) {
  uint64_t value = 0;
  for (; at < text.size() && IsDigit(text[at]); ++at) {
    value = value * 10 + static_cast<uint64_t>(text[at] - '0');
  }
  return value;
}

// Steps over the character that ended a run; false when the text ended there.
bool SkipSeparator(std::string_view text, size_t& at) {
  if (at >= text.size()) return false;
  ++at;
  return true;
}

}  // namespace

GroupCounters ReadGroupCounters(std::string_view reply,
                                GroupCounters counters) {
  constexpr size_t FirstField = 4;  // behind "211 "
  size_t at = FirstField;
  counters.articleCount = DigitRun(reply, at);
  if (!SkipSeparator(reply, at) || at >= reply.size() || !IsDigit(reply[at]))
    return counters;
  counters.firstArticle = DigitRun(reply, at);
  if (!SkipSeparator(reply, at) || at >= reply.size() || !IsDigit(reply[at]))
    return counters;
  counters.lastArticle = DigitRun(reply, at);
  if (!SkipSeparator(reply, at) || at >= reply.size()) return counters;
  counters.groupInfo.assign(reply.substr(at));
  return counters;
}
