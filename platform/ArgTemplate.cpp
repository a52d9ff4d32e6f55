#include "platform/ArgTemplate.h"

#include <algorithm>
#include <cstdint>

namespace {

bool SameWord(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}

bool SetModifier(TemplateEntry& entry, char letter) {
  switch (letter) {
    case 'A':
    case 'a':
      entry.required = true;
      return true;
    case 'K':
    case 'k':
      entry.keyword = true;
      return true;
    case 'N':
    case 'n':
      entry.number = true;
      return true;
    case 'S':
    case 's':
      entry.isSwitch = true;
      return true;
    case 'F':
    case 'f':
      entry.rest = true;
      return true;
    case 'M':
    case 'm':
      entry.multiple = true;
      return true;
    default:
      return false;
  }
}

bool ParseEntry(std::string_view text, TemplateEntry& entry) {
  size_t slash = text.find('/');
  for (std::string_view name : SplitAt(text.substr(0, slash), '=')) {
    if (name.empty() || name.find_first_of(" \t\"") != name.npos) return false;
    entry.names.push_back(name);
  }
  // each modifier is a slash and one letter
  for (; slash != text.npos; slash = text.find('/', slash + 1)) {
    bool oneLetter = slash + 2 == text.size() ||
                     (slash + 2 < text.size() && text[slash + 2] == '/');
    if (!oneLetter || !SetModifier(entry, text[slash + 1])) return false;
  }
  if (entry.isSwitch &&
      (entry.required || entry.number || entry.rest || entry.multiple)) {
    return false;
  }
  return !(entry.rest && (entry.number || entry.multiple));
}

}  // namespace

std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t end; (end = text.find(separator, start)) != text.npos;
       start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

int FindKeyword(const std::vector<TemplateEntry>& entries,
                std::string_view word) {
  for (size_t e = 0; e < entries.size(); ++e) {
    for (std::string_view name : entries[e].names) {
      if (SameWord(name, word)) return static_cast<int>(e);
    }
  }
  return -1;
}

bool ParseTemplate(std::string_view text, std::vector<TemplateEntry>& entries) {
  for (std::string_view part : SplitAt(text, ',')) {
    TemplateEntry entry;
    if (!ParseEntry(part, entry)) return false;
    for (std::string_view name : entry.names) {
      if (FindKeyword(entries, name) >= 0) return false;
    }
    entries.push_back(entry);
  }
  return std::count_if(entries.begin(), entries.end(),
                       [](const TemplateEntry& e) { return e.multiple; }) <= 1;
}

bool ParseNumber(std::string_view text, LONG& number) {
  bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+'))
    text.remove_prefix(1);
  if (text.empty()) return false;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > int64_t{INT32_MAX} + 1) return false;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return false;
  number = static_cast<LONG>(value);
  return true;
}
