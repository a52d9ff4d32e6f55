#include "nntp/GroupName.h"

#include <algorithm>

bool GroupNameIsSafe(std::string_view name) {
  if (name.empty() || name.starts_with('.')) return false;
  if (name.find('/') != std::string_view::npos) return false;
  if (name.find("..") != std::string_view::npos) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}
