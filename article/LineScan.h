#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "article/ParseResult.h"

// Line-splitting steps that the header and the body parser share.

// After a call that needed more text, a line end can only sit this close to
// the end of pending: a CR LF held back behind at most "." CR.
constexpr size_t HeldBackLength = 4;

// A line this long is moved out of pending instead of copied, so a huge
// line is never held twice; pending's room may be up to eight times the line
// (fourfold growth, then doubling).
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

// True when a 1-byte chunk cannot let a line end be judged: the tail of
// pending where a line end may wait holds no CR, so the byte can at most be
// a CR that waits itself. A slow link delivers long lines byte by byte, so
// this test is kept small.
inline bool OnlyExtendsTheLine(const std::string& pending,
                               std::string_view text) {
  if (text.size() != 1 || pending.size() < HeldBackLength) return false;
  uint32_t tail;
  static_assert(sizeof tail == HeldBackLength);
  std::memcpy(&tail, pending.data() + pending.size() - HeldBackLength,
              sizeof tail);
  // Bytes equal to CR become zero; the classic test for a zero byte.
  uint32_t crs = tail ^ 0x0d0d0d0du;
  return ((crs - 0x01010101u) & ~crs & 0x80808080u) == 0;
}

// Appends to the pending text. A long line grows its room fourfold rather
// than twofold: fewer copies of it and fewer fresh pages touched on the way.
inline void AppendPending(std::string& pending, std::string_view text) {
  size_t needed = pending.size() + text.size();
  if (pending.size() >= MoveLineLength && needed > pending.capacity()) {
    pending.reserve(4 * needed);
  }
  pending.append(text);
}
