#include "platform/TypedLine.h"

#include <algorithm>
#include <utility>

#include "platform/Secret.h"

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
  // An item may be a password. Each is gathered in room reserved for the
  // longest, then copied once into a text of its own size, so that no
  // text ever grows and leaves a part of it behind in freed memory; the
  // list too is given its room up front.
  std::vector<ArgumentItem> items;
  items.reserve(line.size() / 2 + 1);
  std::string text;
  text.reserve(line.size());
  for (size_t i = 0;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) break;
    ArgumentItem item;
    item.quoted = line[i] == '"';
    if (item.quoted) i = ReadQuoted(line, i, text);
    while (!item.quoted && i < line.size() && !IsBlank(line[i])) {
      // KEY="a value with blanks"
      if (line[i] == '"' && text.ends_with('=')) {
        i = ReadQuoted(line, i, text);
        break;
      }
      text.push_back(line[i++]);
    }
    item.text.assign(text);
    WipeSecret(text);
    items.push_back(std::move(item));
  }
  WipeSecret(text);
  return items;
}

LONG ReadTypedLine(std::vector<ArgumentItem>& items) {
  // The line may hold a password: it is read past the C library's buffers
  // and wiped once split, and its room is reserved so that it never moves.
  std::string line;
  line.reserve(MaxArgumentLineLength);
  bool tooLong = false;
  for (;;) {
    char byte = 0;
    InputByte got = ReadInputByte(byte);
    if (got == InputByte::Interrupted) {
      WipeSecret(line);
      return ERROR_BREAK;
    }
    if (got == InputByte::End || byte == '\n') break;
    tooLong =
        tooLong || line.size() == static_cast<size_t>(MaxArgumentLineLength);
    if (!tooLong) line.push_back(byte);
  }
  if (!tooLong) items = SplitTypedLine(line);
  WipeSecret(line);
  return tooLong ? ERROR_LINE_TOO_LONG : 0;
}
