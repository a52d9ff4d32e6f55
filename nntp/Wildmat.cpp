#include "nntp/Wildmat.h"

#include <cstdint>

namespace {

constexpr size_t None = std::string_view::npos;

// One character of a text: its code point and how many bytes it takes.
struct Character {
  uint32_t code = 0;
  size_t length = 0;
};

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The character that starts at `text[at]`: a whole UTF-8 sequence when the
// bytes there form a valid one (no overlong form, no surrogate, nothing
// past U+10FFFF), else the one byte as its own code.
Character CharacterAt(std::string_view text, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 1;
  Character single{lead, 1};
  if (length == 1 || text.size() - at < length) return single;
  uint32_t code = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if (!IsContinuation(byte(at + i))) return single;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  bool overlong =
      (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (overlong || surrogate || code > 0x10FFFF) return single;
  return {code, length};
}

// A member of a set at `pattern[at]`, an escaped one included; `length`
// counts the backslash. Length 0 when a backslash ends the pattern.
Character MemberAt(std::string_view pattern, size_t at) {
  if (pattern[at] != '\\') return CharacterAt(pattern, at);
  if (at + 1 >= pattern.size()) return {};
  Character escaped = CharacterAt(pattern, at + 1);
  return {escaped.code, escaped.length + 1};
}

// The set that opens at `pattern[at]` ('['): the index behind its ] (None
// when it has none) and whether `code` belongs to it.
struct SetMatch {
  size_t end = None;
  bool matched = false;
};

SetMatch MatchSet(std::string_view pattern, size_t at, uint32_t code) {
  size_t p = at + 1;
  bool negated = p < pattern.size() && pattern[p] == '^';
  if (negated) ++p;
  bool inSet = false;
  for (bool first = true;; first = false) {
    if (p >= pattern.size()) return {};
    if (pattern[p] == ']' && !first) break;
    Character low = MemberAt(pattern, p);
    if (low.length == 0) return {};
    p += low.length;
    uint32_t high = low.code;
    if (p + 1 < pattern.size() && pattern[p] == '-' && pattern[p + 1] != ']') {
      Character upper = MemberAt(pattern, p + 1);
      if (upper.length == 0) return {};
      high = upper.code;
      p += 1 + upper.length;
    }
    if (code >= low.code && code <= high) inSet = true;
  }
  return {p + 1, inSet != negated};
}

// True when the same bytes make up the character `pattern[at]` and `c`.
bool SameCharacter(std::string_view pattern, size_t at, std::string_view name,
                   size_t n, Character c) {
  return CharacterAt(pattern, at).length == c.length &&
         pattern.substr(at, c.length) == name.substr(n, c.length);
}

// Where the pattern goes on when its element at `p` (not a star) takes the
// character `c` at `name[n]`; None when the element refuses it.
size_t Step(std::string_view pattern, size_t p, std::string_view name, size_t n,
            Character c) {
  switch (pattern[p]) {
    case '?':
      return p + 1;
    case '[': {
      SetMatch set = MatchSet(pattern, p, c.code);
      return set.matched ? set.end : None;
    }
    case '\\':
      return SameCharacter(pattern, p + 1, name, n, c) ? p + 1 + c.length
                                                       : None;
    default:
      return SameCharacter(pattern, p, name, n, c) ? p + c.length : None;
  }
}

}  // namespace

std::vector<WildmatItem> WildmatItems(std::string_view wildmat) {
  std::vector<WildmatItem> items;
  size_t start = 0;
  for (size_t at = 0;; ++at) {
    if (at < wildmat.size() && wildmat[at] == '\\') {
      ++at;
      continue;
    }
    if (at < wildmat.size() && wildmat[at] == '[') {
      size_t end = MatchSet(wildmat, at, 0).end;
      // A set without its end takes the rest, commas and all.
      at = end == None ? wildmat.size() - 1 : end - 1;
      continue;
    }
    if (at < wildmat.size() && wildmat[at] != ',') continue;
    std::string_view item = wildmat.substr(start, at - start);
    bool negated = item.starts_with('!');
    items.push_back({negated ? item.substr(1) : item, negated});
    if (at >= wildmat.size()) break;
    start = at + 1;
  }
  return items;
}

const char* PatternProblem(std::string_view pattern) {
  for (size_t p = 0; p < pattern.size();) {
    if (pattern[p] == '\\') {
      if (p + 1 >= pattern.size()) return "\\ escaping nothing";
      p += 1 + CharacterAt(pattern, p + 1).length;
    } else if (pattern[p] == '[') {
      size_t end = MatchSet(pattern, p, 0).end;
      if (end == None) return "unbalanced [";
      p = end;
    } else {
      ++p;
    }
  }
  return nullptr;
}

bool PatternMatches(std::string_view pattern, std::string_view name) {
  if (PatternProblem(pattern) != nullptr) return false;
  size_t p = 0;
  size_t n = 0;
  // Behind the last star seen, and the start of the name's part it took.
  size_t starP = None;
  size_t starN = 0;
  while (n < name.size()) {
    if (p < pattern.size()) {
      if (pattern[p] == '*') {
        starP = ++p;
        starN = n;
        continue;
      }
      Character c = CharacterAt(name, n);
      size_t next = Step(pattern, p, name, n, c);
      if (next != None) {
        p = next;
        n += c.length;
        continue;
      }
    }
    // The last star takes one character more; stars before it need not
    // be revisited, as it can take anything they could.
    if (starP == None) return false;
    starN += CharacterAt(name, starN).length;
    n = starN;
    p = starP;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool WildmatMatches(std::string_view wildmat, std::string_view name) {
  std::vector<WildmatItem> items = WildmatItems(wildmat);
  for (auto item = items.rbegin(); item != items.rend(); ++item) {
    if (PatternMatches(item->pattern, name)) return !item->negated;
  }
  return false;
}
