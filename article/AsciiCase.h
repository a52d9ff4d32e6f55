#pragma once

#include <algorithm>
#include <string_view>

// Comparing words without regard to the case of ASCII letters, as header
// field names, month and zone names, host names, capabilities and keyword
// values compare. Bytes outside A-Z and a-z compare as they are.

inline char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return LowerAscii(x) == LowerAscii(y);
  });
}
