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

// An optional sign, then decimal digits, within the range of a LONG.
bool ParseNumber(std::string_view text, LONG& number);

// Splits at every `separator`; an empty text gives one empty part.
std::vector<std::string_view> SplitAt(std::string_view text, char separator);
