#pragma once

#include <string_view>
#include <vector>

// Matching group names against wildmat patterns, the language of LIST
// ACTIVE's argument and of a news server's group lists.
//
// A pattern matches a whole name. In it:
//   *        any run of characters, the empty one too
//   ?        any one character
//   [set]    one character of the set: single characters and ranges such as
//            a-z; a ] right behind the [ (or the ^) and a - at either end
//            stand for themselves
//   [^set]   one character outside the set ("[!set]" is the set of ! and
//            the rest, not its complement)
//   \c       the character c itself, also inside a set
//   anything else stands for itself, case counting.
// A wildmat is a list of patterns separated by commas; a ! before a pattern
// negates it, and the last pattern that matches a name decides: the name
// matches when that pattern is not negated, and not when none matches.
//
// Characters are UTF-8 characters where the bytes form one, single bytes
// elsewhere (a name in ISO-8859-1 then matches as it would byte for byte):
// "?" takes the two bytes of "\xc3\xa9" as one, and a range compares code
// points.

// One item of a wildmat list: the pattern and whether a ! negates it.
struct WildmatItem {
  std::string_view pattern;  // without its !
  bool negated = false;
};

// The items of `wildmat` in the order written, split at each comma that
// is neither escaped nor inside a set. The views point into `wildmat`.
std::vector<WildmatItem> WildmatItems(std::string_view wildmat);

// Why `pattern` (one item, without its !) cannot be matched: "unbalanced ["
// for a set without its ], "\\ escaping nothing" for a backslash at its
// end; null when it can.
const char* PatternProblem(std::string_view pattern);

// True when `pattern` matches the whole of `name`. A pattern PatternProblem
// refuses matches nothing.
bool PatternMatches(std::string_view pattern, std::string_view name);

// True when the wildmat list `wildmat` matches `name`.
bool WildmatMatches(std::string_view wildmat, std::string_view name);
