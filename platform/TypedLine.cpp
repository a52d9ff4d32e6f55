#include "platform/TypedLine.h"

#include <algorithm>
#include <cstdio>

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The character that a star escape inside quotes stands for; 0 when the star
// is an ordinary character.
char Escaped(char c) {
  switch (c) {
    case '"':
      return '"';
    case '*':
      return '*';
    case 'N':
    case 'n':
      return '\n';
    case 'E':
    case 'e':
      return '\x1b';
    default:
      return 0;
  }
}

// Appends the quoted text whose opening quote is at line[i]; returns the
// position after its closing quote. An unclosed quote runs to the line's end.
size_t ReadQuoted(std::string_view line, size_t i, std::string& text) {
  for (++i; i < line.size() && line[i] != '"'; ++i) {
    char escaped =
        line[i] == '*' && i + 1 < line.size() ? Escaped(line[i + 1]) : 0;
    text.push_back(escaped ? escaped : line[i]);
    if (escaped) ++i;
  }
  return std::min(i + 1, line.size());
}

}  // namespace

std::vector<ArgumentItem> SplitTypedLine(std::string_view line) {
  std::vector<ArgumentItem> items;
  for (size_t i = 0;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) return items;
    ArgumentItem item;
    item.quoted = line[i] == '"';
    if (item.quoted) i = ReadQuoted(line, i, item.text);
    while (!item.quoted && i < line.size() && !IsBlank(line[i])) {
      // KEY="a value with blanks"
      if (line[i] == '"' && item.text.ends_with('=')) {
        i = ReadQuoted(line, i, item.text);
        break;
      }
      item.text.push_back(line[i++]);
    }
    items.push_back(item);
  }
}

LONG ReadTypedLine(std::vector<ArgumentItem>& items) {
  std::string line;
  bool tooLong = false;
  for (int c; (c = std::getc(stdin)) != EOF && c != '\n';) {
    tooLong =
        tooLong || line.size() == static_cast<size_t>(MaxArgumentLineLength);
    if (!tooLong) line.push_back(static_cast<char>(c));
  }
  if (tooLong) return ERROR_LINE_TOO_LONG;
  items = SplitTypedLine(line);
  return 0;
}
