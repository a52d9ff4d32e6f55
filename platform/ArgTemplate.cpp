#include "platform/ArgTemplate.h"

#include <algorithm>
#include <cstdint>

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

bool SameWord(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return Lower(x) == Lower(y); });
}

// The shortest beginning or end of a keyword by which a word may name it;
// after a dash, one letter may begin it.
constexpr size_t ShortestPlainPart = 3;

// Edits from `a` to `b`, case-insensitively: letters added, dropped or
// changed, and two neighbours swapped.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1,
                                     std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t changed = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + changed});
      if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) &&
          Lower(a[i - 2]) == Lower(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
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

std::string_view KeywordSpelling(const TemplateEntry& entry,
                                 std::string_view word) {
  for (std::string_view name : entry.names) {
    if (SameWord(name, word)) return name;
  }
  return entry.names.front();
}

int ClosestKeyword(const std::vector<TemplateEntry>& entries,
                   std::string_view word, std::string_view& name) {
  size_t dashes = word.find_first_not_of('-');
  if (dashes == word.npos) return -1;
  word.remove_prefix(std::min<size_t>(dashes, 2));
  if (word.empty() || word[0] == '-') return -1;
  if (int exact = FindKeyword(entries, word); exact >= 0) {
    name = KeywordSpelling(entries[exact], word);
    return exact;
  }
  // a beginning or an end ("--server") that fits the keywords of one entry
  // only
  auto fits = [&](std::string_view candidate) {
    bool begins = word.size() >= (dashes > 0 ? 1 : ShortestPlainPart) &&
                  SameWord(candidate.substr(0, word.size()), word);
    bool ends =
        word.size() >= ShortestPlainPart && word.size() <= candidate.size() &&
        SameWord(candidate.substr(candidate.size() - word.size()), word);
    return begins || ends;
  };
  int begun = -1;
  std::string_view begunName;
  for (size_t e = 0; e < entries.size(); ++e) {
    auto fit =
        std::find_if(entries[e].names.begin(), entries[e].names.end(), fits);
    if (fit == entries[e].names.end()) continue;
    if (begun >= 0) return -1;  // more than one entry fits: none is meant
    begun = static_cast<int>(e);
    begunName = *fit;
  }
  if (begun >= 0) {
    name = begunName;
    return begun;
  }
  int closest = -1;
  size_t fewest = SIZE_MAX;
  for (size_t e = 0; e < entries.size(); ++e) {
    for (std::string_view candidate : entries[e].names) {
      size_t edits = EditDistance(word, candidate);
      if (edits * 3 > std::max(word.size(), candidate.size())) continue;
      if (edits < fewest) {
        fewest = edits;
        closest = static_cast<int>(e);
        name = candidate;
      }
    }
  }
  return closest;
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
