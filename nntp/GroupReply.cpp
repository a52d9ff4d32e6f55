#include "nntp/GroupReply.h"

#include <cstdint>

#include "nntp/NntpClient.h"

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

void ReadGroupCounters(std::string_view reply, NntpClient& client) {
  constexpr size_t FirstField = 4;  // behind "211 "
  size_t at = FirstField;
  client.articleCount = DigitRun(reply, at);
  if (!SkipSeparator(reply, at) || at >= reply.size() || !IsDigit(reply[at]))
    return;
  client.firstArticle = DigitRun(reply, at);
  if (!SkipSeparator(reply, at) || at >= reply.size() || !IsDigit(reply[at]))
    return;
  client.lastArticle = DigitRun(reply, at);
  if (!SkipSeparator(reply, at) || at >= reply.size()) return;
  client.groupInfo.assign(reply.substr(at));
}
