#pragma once

#include <cstddef>
#include <string_view>

#include "article/ParseResult.h"

// Finds the dot mark (CR LF "." CR LF) that ends a multi-line reply in text
// that arrives in pieces cut anywhere.
class DotMarkScanner {
 public:
  // `atLineStart`: the text so far ended with a line end, so a "." CR LF at
  // the very start already completes the mark.
  explicit DotMarkScanner(bool atLineStart = false)
      : matched(atLineStart ? 2 : 0) {}

  // Looks at the next piece. Returns the count of bytes of `text` up to and
  // including the end of the mark, or npos while the mark has not ended.
  size_t Scan(std::string_view text);

  bool Found() const { return matched == MarkLength; }

 private:
  static constexpr size_t MarkLength = std::string_view(DotMark).size();
  size_t matched;  // how many bytes of the mark end the text seen so far
};
