#include "nntp/ReceivedBytes.h"

#include <cstring>
#include <utility>

void ReceivedBytes::Drop(size_t count) {
  start += count;
  if (start == bytes.size()) Clear();
}

void ReceivedBytes::PutBack(std::string_view text) {
  if (text.size() <= start) {
    start -= text.size();
    if (!text.empty()) std::memcpy(bytes.data() + start, text.data(), text.size());
    return;
  }
  bytes.replace(0, start, text);
  start = 0;
}

std::string ReceivedBytes::TakeAll() {
  bytes.erase(0, start);
  start = 0;
  return std::exchange(bytes, {});
}
