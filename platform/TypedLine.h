#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Dos.h"

// The argument line typed after a lone "?". Only platform/*.cpp include this
// header.

// An item's argument index when it was not copied from an argument (it was
// typed after "?" or joined from several).
constexpr size_t NoSource = SIZE_MAX;

struct ArgumentItem {
  std::string text;
  size_t source = NoSource;
  bool quoted = false;  // a quoted item is never a keyword
};

// Splits a typed line at blanks; double quotes group, and inside them *"
// ** *N *E are escapes. KEY="a b" keeps its keyword.
std::vector<ArgumentItem> SplitTypedLine(std::string_view line);

// Reads one line from standard input into items, byte by byte past the C
// library's buffers (the line may hold a password, and the input behind it
// stays for a later read), and wipes the line. 0, ERROR_LINE_TOO_LONG for a
// line longer than MaxArgumentLineLength (read to its end all the same), or
// ERROR_BREAK when a break signal ended the wait for it.
LONG ReadTypedLine(std::vector<ArgumentItem>& items);
