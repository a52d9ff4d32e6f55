#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "article/ArticleHeader.h"
#include "fuzz/ParserFeeding.h"
#include "fuzz/Require.h"

// Field costs a pass over the lines; beyond this many lines only some names
// are looked up.
constexpr size_t FieldLookupLimit = 256;

// The lines Parse counts as fields are those longer than five bytes that
// begin with neither blank nor tab, hold ':' and are not a status line (such
// a line that begins "220 " while no article number has been read). The
// index names each field's last line by the text before its first ':', and
// Field finds that line.
inline void RequireFieldsByTheParseRules(const ArticleHeader& header) {
  bool numberRead = false;
  ArticleHeader::FieldMap expected;
  for (size_t at = 0; at < header.lines.size(); ++at) {
    std::string_view line = header.lines[at];
    bool checked = line.size() > 5 && line[0] != ' ' && line[0] != '\t';
    bool status = checked && !numberRead && line.starts_with("220 ");
    // The number runs from after "220 " to the next blank; it may be empty.
    size_t blank = status ? line.find(' ', 4) : std::string_view::npos;
    numberRead = numberRead || (blank != std::string_view::npos && blank > 4);
    size_t colon = line.find(':');
    bool field = checked && !status && colon != std::string_view::npos;
    Require(header.IsField(at) == field,
            "a line is a field exactly when the parse rules make it one");
    if (field) {
      expected.insert_or_assign(std::string(line.substr(0, colon)),
                                static_cast<int32_t>(at));
    }
  }
  Require(header.FieldIndex() == expected,
          "the field index names the last line of each field");
  size_t looked = 0;
  for (const auto& [name, position] : expected) {
    if (looked++ == FieldLookupLimit) break;
    Require(
        header.Field(name, "\r\n") ==
            std::string(header.lines[static_cast<size_t>(position)]) + "\r\n",
        "Field gives the last line of the name, then the suffix");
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
  RequireFieldsByTheParseRules(header);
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
  Require(whole.FieldIndex() == split.FieldIndex(),
          "split feeding gives the same field index");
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
