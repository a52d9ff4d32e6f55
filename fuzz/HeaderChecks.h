#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "article/ArticleHeader.h"
#include "fuzz/ParserFeeding.h"
#include "fuzz/Require.h"

// Every index entry names a stored line, and its key is the text before that
// line's first ':'.
inline void RequireConsistentIndex(const ArticleHeader& header) {
  for (const auto& [key, position] : header.fieldIndex) {
    Require(
        position >= 0 && static_cast<size_t>(position) < header.lines.size(),
        "a field index entry points into lines");
    std::string_view line = header.lines[static_cast<size_t>(position)];
    size_t colon = line.find(':');
    Require(colon != std::string_view::npos, "an indexed line has a colon");
    Require(line.compare(0, colon, key) == 0,
            "a field index key is the text before the line's first colon");
  }
}

// A status line that was taken apart is one of the stored lines.
inline void RequireStatusFromALine(const ArticleHeader& header) {
  if (header.articleNumber.empty()) return;
  Require(header.articleNumber.find(' ') == std::string::npos,
          "the article number holds no blank");
  Require(!header.statusText.empty() && header.statusText[0] == ' ',
          "the status text starts at its blank");
  std::string line = "220 " + header.articleNumber + header.statusText;
  bool stored = false;
  for (std::string_view candidate : header.lines)
    stored = stored || candidate == line;
  Require(stored, "the status line is one of the stored lines");
}

inline void RequireWellFormedHeader(const ArticleHeader& header) {
  RequireConsistentIndex(header);
  RequireStatusFromALine(header);
  RequireNoLineEndInLines(header.lines);
}

// Feeding in chunks stored what feeding whole stored. `unfed` is the text
// the split feeding never handed over; feeding whole keeps it in pending
// after an error.
inline void RequireSameHeader(const ArticleHeader& whole,
                              const ArticleHeader& split,
                              std::string_view unfed) {
  Require(whole.lines == split.lines, "split feeding gives the same lines");
  Require(whole.fieldIndex == split.fieldIndex,
          "split feeding gives the same fieldIndex");
  Require(whole.articleNumber == split.articleNumber,
          "split feeding gives the same articleNumber");
  Require(whole.statusText == split.statusText,
          "split feeding gives the same statusText");
  Require(whole.EndedAtDotMark() == split.EndedAtDotMark(),
          "split feeding ends at the same mark");
  Require(whole.pending == std::string(split.pending) + std::string(unfed),
          "split feeding gives the same pending");
}

// Where the header of `text` ends: the earlier of the first blank-line mark
// and the first dot mark, as the position just behind it; npos when the text
// holds neither. The text starts at a line start, so a "." line right away
// ends a header without lines.
struct HeaderEnd {
  size_t end = std::string_view::npos;
  bool atDotMark = false;
};

inline HeaderEnd FindHeaderEnd(std::string_view text) {
  if (text.starts_with(".\r\n")) return {3, true};
  size_t blank = text.find("\r\n\r\n");
  size_t dot = text.find("\r\n.\r\n");
  if (blank == std::string_view::npos && dot == std::string_view::npos)
    return {};
  if (dot < blank) return {dot + 5, true};
  return {blank + 4, false};
}

// Checks one header fed the whole `text` against where the text says it
// ends; `result` is what Parse returned.
inline void RequireHeaderMatchesText(const ArticleHeader& header,
                                     int32_t result, std::string_view text) {
  HeaderEnd end = FindHeaderEnd(text);
  if (result == NeedMoreText) {
    Require(end.end == std::string_view::npos,
            "a header end mark in the text is found");
    Require(JoinedLines(header.lines) + std::string(header.pending) == text,
            "an unfinished header keeps every byte in lines or pending");
    return;
  }
  if (result < 0) {
    Require(result == StatusLineWithoutBlank || result == LineWithoutColon,
            "a header error is one of the two codes");
    return;
  }
  Require(end.end != std::string_view::npos, "a header ends only at a mark");
  Require(header.EndedAtDotMark() == end.atDotMark,
          "the header ends at the first mark");
  Require(header.pending.empty(), "a finished header keeps no pending text");
  Require(static_cast<size_t>(result - 2) == text.size() - end.end,
          "the count after the mark is the rest of the text");
  if (!end.atDotMark) {
    Require(Written(header) == text.substr(0, end.end),
            "Write gives back the header up to its blank line");
  }
}
