#include "nntp/DotMarkScanner.h"

namespace {

// For each matched length, the longest shorter prefix of the mark that is
// also a suffix of what was matched.
constexpr size_t Fallback[] = {0, 0, 0, 0, 1, 2};

}  // namespace

size_t DotMarkScanner::Scan(std::string_view text) {
  for (size_t i = 0; i < text.size() && !Found(); ++i) {
    while (matched > 0 && DotMark[matched] != text[i])
      matched = Fallback[matched];
    if (DotMark[matched] == text[i]) ++matched;
    if (Found()) return i + 1;
  }
  return Found() ? 0 : std::string_view::npos;
}
