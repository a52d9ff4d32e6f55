#pragma once

#include <cstddef>
#include <string_view>

#include "article/OwnedBytes.h"

// Received text that forms no whole line yet: bytes in one block that the
// allocator resizes (see OwnedBytes.h). A text past a megabyte gets a room
// of more than 32 MiB at once, which the allocator maps on its own and then
// grows by moving pages, so a line of many megabytes, arriving a chunk at a
// time, is never copied to a larger block while the old one is still held;
// room nobody has written costs no memory. Reads as a string_view. A plain
// value: copies are deep and hold only the bytes; a moved-from buffer is
// empty.
class TextBuffer {
 public:
  TextBuffer() = default;
  explicit TextBuffer(std::string_view text) { Append(text); }
  TextBuffer(const TextBuffer& other) : TextBuffer(other.View()) {}
  TextBuffer(TextBuffer&& other) noexcept;
  TextBuffer& operator=(const TextBuffer& other);
  TextBuffer& operator=(TextBuffer&& other) noexcept;
  // `text` may be a part of this buffer.
  TextBuffer& operator=(std::string_view text);

  size_t size() const { return length; }
  bool empty() const { return length == 0; }
  const char* data() const { return bytes ? bytes.get() : ""; }
  std::string_view View() const { return {data(), length}; }
  operator std::string_view() const { return View(); }

  bool operator==(std::string_view text) const { return View() == text; }
  bool operator==(const TextBuffer& other) const {
    return View() == other.View();
  }

  // `text` may be a part of this buffer.
  void Append(std::string_view text);
  void Append(char c) {
    if (length == room) return AppendByteToFullBuffer(c);
    bytes.get()[length++] = c;
  }
  // Drops the first `count` bytes (at most size()).
  void RemovePrefix(size_t count);
  // Empties the buffer and keeps its room.
  void Clear() { length = 0; }
  // Empties the buffer and frees its room.
  void Release();
  // Hands over the block holding the first `keep` bytes (at most size()),
  // cut to exactly that size; the buffer is then empty, without room.
  OwnedBytes TakeBytes(size_t keep);

 private:
  void AppendByteToFullBuffer(char c);
  // Makes room for `needed` bytes in all, growing geometrically.
  void Reserve(size_t needed);

  OwnedBytes bytes;
  size_t length = 0;
  size_t room = 0;
};
