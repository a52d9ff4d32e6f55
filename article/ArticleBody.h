#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "article/LineStore.h"
#include "article/TextBuffer.h"

// The body block of an article: its lines in arrival order without their
// CR LF, exactly as received (dot-stuffing kept), and a read position for
// handing the lines out one by one. Copy and move construction keep the
// read position; every assignment, even onto itself, resets it to the first
// line.
class ArticleBody {
 public:
  ArticleBody() = default;
  ArticleBody(const ArticleBody& other) = default;
  ArticleBody(ArticleBody&& other) noexcept = default;
  ArticleBody& operator=(const ArticleBody& other);
  ArticleBody& operator=(ArticleBody&& other) noexcept;

  // Splits received text, in chunks cut anywhere, into lines until the dot
  // mark. The start of the body counts as a line start, so a body whose
  // first line is "." ends there with no line. Returns NeedMoreText or 2
  // plus the count of characters of `text` after the mark (dropped). Feed
  // it no more after a positive result.
  int32_t Parse(std::string_view text);

  // Appends a ready line as it stands, dot-stuffing and all. A CR LF in it
  // would end the line on the wire (and a "." after it the posting), so the
  // text is split at each CR LF into lines of their own.
  void AddLine(std::string_view line);

  // The line at the read position in wire form: a leading "." doubled, then
  // `suffix`. `restart` non-zero starts at the first line, otherwise the
  // position moves on by one. Past the last line: the end text, "\r\n.\r\n"
  // (preceded by the pending text, dot-stuffed, when there is any); the
  // position then stays at the end, so later calls give the end text again.
  std::string NextLine(int restart, std::string_view suffix);

  // Writes each line with CR LF, then ".\r\n"; returns the count of lines.
  int32_t Write(std::ostream& out) const;

  // Empties the block for the next body, which then reads as in a new
  // block; the room of a small one is kept for it (see LineStore::Recycle).
  void Recycle();

  LineStore lines;
  TextBuffer pending;  // received text not yet forming a whole line
  size_t readPos = 0;
};
