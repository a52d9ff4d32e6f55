#include "article/TextBuffer.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

namespace {

// The first room a buffer gets: a short line needs no second step.
constexpr size_t FirstRoom = 128;

// A C library maps a large block on its own and can then move its pages
// instead of copying them when it grows; what counts as large may rise as
// large blocks are freed, in glibc to at most 32 MiB. So a text that
// outgrows LongRoom takes a room beyond that at once: only the bytes of a
// short text are copied on the way, and room nobody has written costs no
// memory.
constexpr size_t LongRoom = 1024 * 1024;
constexpr size_t RemappedRoom = 33 * 1024 * 1024;

}  // namespace

TextBuffer::TextBuffer(TextBuffer&& other) noexcept
    : bytes(std::move(other.bytes)),
      length(std::exchange(other.length, 0)),
      room(std::exchange(other.room, 0)) {}

TextBuffer& TextBuffer::operator=(const TextBuffer& other) {
  if (this != &other) *this = other.View();
  return *this;
}

TextBuffer& TextBuffer::operator=(TextBuffer&& other) noexcept {
  if (this != &other) {
    bytes = std::move(other.bytes);
    length = std::exchange(other.length, 0);
    room = std::exchange(other.room, 0);
  }
  return *this;
}

TextBuffer& TextBuffer::operator=(std::string_view text) {
  // A part of this buffer always fits; other text that does not fit gets a
  // fresh block, so the old bytes are not carried over.
  if (text.size() > room) {
    Release();
    Reserve(text.size());
  }
  if (!text.empty()) std::memmove(bytes.get(), text.data(), text.size());
  length = text.size();
  return *this;
}

void TextBuffer::Reserve(size_t needed) {
  if (needed <= room) return;
  size_t grown = std::max({needed, 2 * room, FirstRoom});
  if (grown > LongRoom) grown = std::max(grown, RemappedRoom);
  ResizeBytes(bytes, grown);
  room = grown;
}

void TextBuffer::Append(std::string_view text) {
  if (text.empty()) return;
  const char* begin = bytes.get();
  bool inside = begin != nullptr && !std::less<>()(text.data(), begin) &&
                std::less<>()(text.data(), begin + length);
  size_t from = inside ? static_cast<size_t>(text.data() - begin) : 0;
  Reserve(length + text.size());
  const char* source = inside ? bytes.get() + from : text.data();
  std::memmove(bytes.get() + length, source, text.size());
  length += text.size();
}

void TextBuffer::AppendByteToFullBuffer(char c) {
  Reserve(length + 1);
  bytes.get()[length++] = c;
}

void TextBuffer::RemovePrefix(size_t count) {
  if (count == 0) return;
  count = std::min(count, length);
  length -= count;
  if (length > 0) std::memmove(bytes.get(), bytes.get() + count, length);
}

void TextBuffer::Release() {
  bytes.reset();
  length = 0;
  room = 0;
}

OwnedBytes TextBuffer::TakeBytes(size_t keep) {
  keep = std::min(keep, length);
  if (!bytes) bytes = AllocateBytes(1);
  if (keep > 0 && keep < room) ResizeBytes(bytes, keep);
  length = 0;
  room = 0;
  return std::move(bytes);
}
