#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "article/LineStore.h"
#include "article/ParseResult.h"
#include "article/TextBuffer.h"

// The one line splitter of the header and the body parser, with its steps.

// The CR LF that ends every line on the wire.
constexpr std::string_view LineEnd = "\r\n";
// The dot mark without the CR LF of the line before it: the "." line.
constexpr std::string_view DotLine = std::string_view(DotMark).substr(2);

// After a call that needed more text, a line end can only sit this close to
// the end of pending: a CR LF held back behind at most "." CR.
constexpr size_t HeldBackLength = 4;

// A line this long that starts pending is handed to the store with
// pending's block instead of being copied, so a huge line is never held
// twice.
constexpr size_t MoveLineLength = 64 * 1024;

// The position of the first CR at or after `from`, or npos. Short stretches
// are searched inline: 1-byte chunks are common on slow links.
inline size_t FindCr(std::string_view buf, size_t from) {
  const char* p = buf.data() + from;
  size_t n = buf.size() - from;
  if (n < 16) {
    for (size_t i = 0; i < n; ++i) {
      if (p[i] == '\r') return from + i;
    }
    return std::string_view::npos;
  }
  const void* found = std::memchr(p, '\r', n);
  return found == nullptr ? std::string_view::npos
                          : static_cast<size_t>(
                                static_cast<const char*>(found) - buf.data());
}

// How much of a chunk must join pending so that the line begun there, and
// every line end held back, can be judged: through the chunk's first CR LF
// and the three bytes that may make it an end mark.
inline size_t JoinLength(std::string_view text) {
  constexpr size_t LongestMarkLength = std::string_view(DotMark).size();
  for (size_t cr = FindCr(text, 0); cr != std::string_view::npos;
       cr = FindCr(text, cr + 1)) {
    if (cr + 1 < text.size() && text[cr + 1] == '\n') {
      return std::min(text.size(), cr + LongestMarkLength);
    }
  }
  return text.size();
}

// True when a chunk cannot let a line end be judged: the tail of pending
// where a line end may wait holds no CR, and the chunk holds none but
// perhaps as its last byte, which then waits itself (an empty chunk holds
// nothing to judge). A slow link delivers
// long lines byte by byte, so this test is kept small; a long line in
// larger chunks is then searched once, not twice.
inline bool OnlyExtendsTheLine(std::string_view pending,
                               std::string_view text) {
  if (pending.size() < HeldBackLength) return false;
  uint32_t tail;
  static_assert(sizeof tail == HeldBackLength);
  std::memcpy(&tail, pending.data() + pending.size() - HeldBackLength,
              sizeof tail);
  // Bytes equal to CR become zero; the classic test for a zero byte.
  uint32_t crs = tail ^ 0x0d0d0d0du;
  if (((crs - 0x01010101u) & ~crs & 0x80808080u) != 0) return false;
  if (text.size() == 1) return true;
  size_t cr = FindCr(text, 0);
  return cr == std::string_view::npos || cr + 1 == text.size();
}

// What the CR LF at a line's end turned out to be: a plain line end, the
// start of one of the marks, or not yet known (the next chunk decides).
enum class End { Wait, Plain, BlankLine, Dot };

// Which marks end the text: the header knows both, the body only the dot
// mark.
enum class Marks { DotOnly, DotAndBlankLine };

// Whether the bytes of `buf` from `at` begin `tail`: Wait while they are
// still a proper start of it.
inline End Matches(std::string_view buf, size_t at, std::string_view tail,
                   End end) {
  for (char expected : tail) {
    if (at == buf.size()) return End::Wait;
    if (buf[at++] != expected) return End::Plain;
  }
  return end;
}

// What the CR LF at `cr` ends, judged by the bytes after it: both marks
// begin with the CR LF that ends a line, so while those bytes could still
// grow into one, the next chunk decides.
template <Marks marks>
End Judge(std::string_view buf, size_t cr) {
  size_t at = cr + LineEnd.size();
  if (marks == Marks::DotAndBlankLine && at < buf.size() &&
      buf[at] == BlankLineMark[2]) {
    return Matches(buf, at, std::string_view(BlankLineMark).substr(2),
                   End::BlankLine);
  }
  return Matches(buf, at, DotLine, End::Dot);
}

inline size_t LengthOf(End end) {
  switch (end) {
    case End::Dot:
      return std::string_view(DotMark).size();
    case End::BlankLine:
      return std::string_view(BlankLineMark).size();
    default:
      return LineEnd.size();
  }
}

// Where a split of received text stopped.
struct Split {
  End end = End::Wait;  // Wait: every line was taken, more text is needed
  int32_t verdict = NeedMoreText;  // what the line handler said last
  size_t afterMark = 0;  // at a mark: the count of bytes that followed it
};

namespace line_scan {

struct Stop {
  End end = End::Wait;
  int32_t verdict = NeedMoreText;
  size_t restAt = 0;  // where the text not yet cut into lines starts
};

// Cuts the lines of `buf` whose ends can be judged, searching from `scan`,
// until a mark or a verdict. When `buf` is `*owner`, a long first line is
// moved out of it; `buf` then views what is left.
template <Marks marks, typename AtLineEnd>
Stop CutLines(LineStore& lines, std::string_view buf, size_t scan,
              TextBuffer* owner, AtLineEnd& atLineEnd) {
  constexpr size_t npos = std::string_view::npos;
  size_t start = 0;
  for (;;) {
    size_t cr = FindCr(buf, scan);
    if (cr == npos || cr + 1 == buf.size()) return {End::Wait, 0, start};
    if (buf[cr + 1] != '\n') {
      scan = cr + 1;
      continue;
    }
    End end = Judge<marks>(buf, cr);
    if (end == End::Wait) return {End::Wait, 0, start};
    size_t next = cr + LengthOf(end);
    size_t length = cr - start;
    if (owner != nullptr && start == 0 && length >= MoveLineLength) {
      TextBuffer rest(buf.substr(next));
      lines.AdoptLine(*owner, length);
      *owner = std::move(rest);
      buf = *owner;
      next = 0;
    } else {
      lines.AppendLine(buf.substr(start, length));
    }
    start = scan = next;
    int32_t verdict = atLineEnd(end);
    if (verdict != NeedMoreText || end != End::Plain) {
      return {end, verdict, start};
    }
  }
}

// A text that starts with the "." line ends there with no line at all,
// provided no line has been stored yet.
inline bool AtEmptyEnd(const LineStore& lines, std::string_view text) {
  return lines.empty() && text.starts_with(DotLine);
}

// Ends the text at the "." line that starts it; `textLength` bytes were left
// to look at.
inline Split EndEmpty(TextBuffer& pending, size_t textLength) {
  pending.Release();
  return {End::Dot, NeedMoreText, textLength - DotLine.size()};
}

}  // namespace line_scan

// Splits received text, in chunks cut anywhere, into `lines`; the text
// that forms no whole line yet waits in `pending`. The start of the text
// counts as a line start. After each stored line `atLineEnd(end)` is told
// how it ended and returns NeedMoreText, or a verdict that stops the split.
// The split also stops at the first mark of `marks`. After a verdict,
// pending holds the text behind the refused line's end; at a mark, pending
// is emptied and the bytes that followed the mark are only counted.
template <Marks marks, typename AtLineEnd>
Split SplitLines(LineStore& lines, TextBuffer& pending, std::string_view text,
                 AtLineEnd atLineEnd) {
  using namespace line_scan;
  if (OnlyExtendsTheLine(pending, text)) {
    if (text.size() == 1) {
      pending.Append(text[0]);
    } else {
      pending.Append(text);
    }
    return {};
  }
  // The line begun in pending is finished there; the lines after it are
  // cut straight from the chunk, so each byte is copied once.
  Stop stop;
  size_t unjoined = text.size();
  if (!pending.empty()) {
    size_t scan =
        pending.size() > HeldBackLength ? pending.size() - HeldBackLength : 0;
    size_t joined = JoinLength(text);
    pending.Append(text.substr(0, joined));
    unjoined -= joined;
    if (AtEmptyEnd(lines, pending)) {
      return EndEmpty(pending, pending.size() + unjoined);
    }
    stop = CutLines<marks>(lines, pending, scan, &pending, atLineEnd);
    if (stop.end == End::Wait && unjoined == 0) {
      pending.RemovePrefix(stop.restAt);
      return {};
    }
    if (stop.end == End::Wait) {
      // The chunk's first line end has been cut, so what is left of
      // pending are the chunk's own bytes just before the unjoined ones.
      unjoined += pending.size() - stop.restAt;
      pending.Clear();
    } else {
      pending.RemovePrefix(stop.restAt);
    }
  }
  std::string_view rest = text.substr(text.size() - unjoined);
  if (stop.end == End::Wait) {
    if (AtEmptyEnd(lines, rest)) return EndEmpty(pending, rest.size());
    stop = CutLines<marks>(lines, rest, 0, nullptr, atLineEnd);
    rest.remove_prefix(stop.restAt);
    if (stop.end == End::Wait) {
      pending = rest;
      return {};
    }
  }
  if (stop.verdict != NeedMoreText) {
    pending.Append(rest);
    return {stop.end, stop.verdict, 0};
  }
  size_t afterMark = pending.size() + rest.size();
  pending.Release();
  return {stop.end, NeedMoreText, afterMark};
}
