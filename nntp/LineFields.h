#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// Reading the fields of a line a server sent.

// The runs of `line` between runs of any of `blanks`.
inline std::vector<std::string_view> FieldsOf(std::string_view line,
                                              std::string_view blanks) {
  std::vector<std::string_view> fields;
  for (size_t at = 0; at < line.size();) {
    size_t end = line.find_first_of(blanks, at);
    if (end == std::string_view::npos) end = line.size();
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

// `text` read as a decimal number into `value`; false when it is empty,
// holds anything but digits, or passes 2^64 - 1.
inline bool ReadDecimal(std::string_view text, uint64_t& value) {
  value = 0;
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}
