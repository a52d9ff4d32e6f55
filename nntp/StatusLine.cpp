#include "nntp/StatusLine.h"

namespace {

constexpr size_t CodeLength = 3;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when `at` is where a field of the line ends: a blank, the line end
// or the end of the text.
bool FieldEndsAt(std::string_view line, size_t at) {
  return at == line.size() || line[at] == ' ' || line.substr(at) == "\r\n";
}

}  // namespace

int StatusCode(std::string_view line) {
  if (line.size() < CodeLength) return -1;
  int code = 0;
  for (size_t i = 0; i < CodeLength; ++i) {
    if (!IsDigit(line[i])) return -1;
    code = code * 10 + (line[i] - '0');
  }
  return FieldEndsAt(line, CodeLength) ? code : -1;
}

ReplyFit FitOfReply(std::string_view line, int dataCode, uint64_t number) {
  int code = StatusCode(line);
  if (code >= 400 && code <= 599) return ReplyFit::Refusal;
  if (code != dataCode) return ReplyFit::OutOfStep;
  if (number == 0) return ReplyFit::Data;
  // "220 n <message-id>": the number follows the code after one blank.
  size_t at = CodeLength + 1;
  if (at >= line.size() || !IsDigit(line[at])) return ReplyFit::OutOfStep;
  uint64_t named = 0;
  for (; at < line.size() && IsDigit(line[at]); ++at) {
    uint64_t digit = static_cast<uint64_t>(line[at] - '0');
    if (named > (UINT64_MAX - digit) / 10) return ReplyFit::OutOfStep;
    named = named * 10 + digit;
  }
  if (!FieldEndsAt(line, at) || named != number) return ReplyFit::OutOfStep;
  return ReplyFit::Data;
}
