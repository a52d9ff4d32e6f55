#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Bytes received and not yet handed out, in arrival order. Handing bytes
// out moves a start mark instead of the bytes behind them, and bytes handed
// back go into the room that left in front when they fit, so replies read
// piece by piece out of one receive are not moved about. A plain value.
class ReceivedBytes {
 public:
  bool empty() const { return start == bytes.size(); }
  size_t size() const { return bytes.size() - start; }
  std::string_view View() const {
    return {bytes.data() + start, bytes.size() - start};
  }

  // Replaces the bytes held with `text`.
  void Assign(std::string_view text) {
    bytes.assign(text);
    start = 0;
  }
  void Clear() {
    bytes.clear();
    start = 0;
  }
  // Drops the first `count` bytes (at most size()).
  void Drop(size_t count);
  // Puts `text`, which must not view these bytes, in front of them.
  void PutBack(std::string_view text);
  // Hands every byte over and is empty.
  std::string TakeAll();

 private:
  std::string bytes;
  size_t start = 0;  // where the bytes not handed out begin
};
