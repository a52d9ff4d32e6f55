#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "article/ArticleBody.h"
#include "fuzz/ParserFeeding.h"
#include "fuzz/Require.h"

// Where a body in `text` ends, as the position just behind its dot mark; the
// body starts at a line start, so a "." line at the very start ends it.
// npos when the text does not end the body.
inline size_t FindBodyEnd(std::string_view text) {
  if (text.starts_with(".\r\n")) return 3;
  size_t dot = text.find("\r\n.\r\n");
  return dot == std::string_view::npos ? dot : dot + 5;
}

// Checks one body fed the whole `text`; `result` is what Parse returned.
inline void RequireBodyMatchesText(const ArticleBody& body, int32_t result,
                                   std::string_view text) {
  RequireNoLineEndInLines(body.lines);
  size_t end = FindBodyEnd(text);
  Require(result >= 0, "the body parser has no error results");
  if (result == NeedMoreText) {
    Require(end == std::string_view::npos, "a dot mark in the text is found");
    Require(JoinedLines(body.lines) + std::string(body.pending) == text,
            "an unfinished body keeps every byte in lines or pending");
    return;
  }
  Require(end != std::string_view::npos, "a body ends only at its dot mark");
  Require(body.pending.empty(), "a finished body keeps no pending text");
  Require(static_cast<size_t>(result - 2) == text.size() - end,
          "the count after the mark is the rest of the text");
  Require(Written(body) == text.substr(0, end),
          "Write gives back the body up to its dot mark");
}

inline void RequireSameBody(const ArticleBody& whole,
                            const ArticleBody& split) {
  Require(whole.lines == split.lines,
          "split feeding gives the same body lines");
  Require(whole.pending == split.pending,
          "split feeding gives the same body pending");
  Require(whole.readPos == split.readPos,
          "split feeding leaves the read position");
}
