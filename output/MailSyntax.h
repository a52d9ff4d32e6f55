#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "article/AsciiCase.h"

// Small pieces of the syntax of mail and news header fields, shared by the
// date reader and the mbox form.

// Just past the comment ("(...)") or quoted string ("\"...\"") that opens
// at `at`, or the end of `text` when it is never closed. Comments nest;
// inside both, a backslash takes the next byte as it is.
inline size_t SkipEnclosed(std::string_view text, size_t at) {
  bool comment = text[at] == '(';
  int depth = 0;
  for (size_t i = at; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      ++i;
    } else if (!comment) {
      if (c == '"' && i > at) return i + 1;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return i + 1;
    }
  }
  return text.size();
}
