#pragma once

#include <string_view>
#include <vector>

#include "platform/Dos.h"

// The template notation of ReadArgs: entries separated by commas, names
// joined by '=', and the modifiers /A /K /N /S /F /M. Only platform/*.cpp
// include this header.

struct TemplateEntry {
  std::vector<std::string_view> names;
  bool required = false;  // /A
  bool keyword = false;   // /K
  bool number = false;    // /N
  bool isSwitch = false;  // /S
  bool rest = false;      // /F
  bool multiple = false;  // /M
  bool Positional() const { return !keyword && !isSwitch; }
};

// Splits a template into its entries; false for a template that breaks the
// notation. The entries' names point into `text`, which must outlive them.
bool ParseTemplate(std::string_view text, std::vector<TemplateEntry>& entries);

// The entry that `word` names, case-insensitively, or -1.
int FindKeyword(const std::vector<TemplateEntry>& entries,
                std::string_view word);

// The keyword of `entry` that `word` names, as the template spells it; its
// first keyword when `word` names none of them.
std::string_view KeywordSpelling(const TemplateEntry& entry,
                                 std::string_view word);

// The entry whose keyword `word` most likely means, case-insensitively, or
// -1 when none comes close; `name` is then that keyword as the template
// spells it. Leading dashes ("--count", "-q") are dropped first. A word that
// begins or ends the keywords of one entry only (three letters at least; one
// may begin it after a dash) means that entry, and one that fits several
// means none; otherwise the keyword fewest edits away (a letter added,
// dropped, changed, or two swapped), when at most a third of it differs.
int ClosestKeyword(const std::vector<TemplateEntry>& entries,
                   std::string_view word, std::string_view& name);

// An optional sign, then decimal digits, within the range of a LONG.
bool ParseNumber(std::string_view text, LONG& number);

// Splits at every `separator`; an empty text gives one empty part.
std::vector<std::string_view> SplitAt(std::string_view text, char separator);
