#include "tests/support/TerminalScreen.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr char Escape = '\x1b';

// The numbers of a control sequence ("12;40"), a missing one as 0.
std::vector<int> Numbers(const std::string& parameters) {
  std::vector<int> numbers{0};
  for (char c : parameters) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9') {
      numbers.back() = numbers.back() * 10 + (c - '0');
    }
  }
  return numbers;
}

}  // namespace

TerminalScreen::TerminalScreen(int height, int width)
    : rows(height),
      columns(width),
      lines(static_cast<size_t>(height),
            std::string(static_cast<size_t>(width), ' ')) {}

void TerminalScreen::Feed(std::string_view bytes) {
  for (char c : bytes) {
    if (!pending.empty()) {
      pending += c;
      if (pending.size() == 2 && c != '[') {
        // ESC ( and ESC ) name a character set in the next byte.
        if (c != '(' && c != ')') pending.clear();
        continue;
      }
      if (pending.size() == 3 && (pending[1] == '(' || pending[1] == ')')) {
        pending.clear();
        continue;
      }
      if (pending[1] == '[' && pending.size() > 2 && c >= 0x40 && c <= 0x7e) {
        Control(c, pending.substr(2, pending.size() - 3));
        pending.clear();
      }
      continue;
    }
    switch (c) {
      case Escape:
        pending = c;
        break;
      case '\r':
        column = 0;
        break;
      case '\n':
        LineFeed();
        break;
      case '\b':
        column = std::max(0, column - 1);
        break;
      case '\t':
        column = std::min(columns - 1, (column / 8 + 1) * 8);
        break;
      case '\x0e':
        shifted = true;
        break;
      case '\x0f':
        shifted = false;
        break;
      default:
        if (static_cast<unsigned char>(c) >= 0x20) Put(shifted ? '#' : c);
        break;
    }
  }
}

void TerminalScreen::Put(char c) {
  if (column >= columns) {
    column = 0;
    LineFeed();
  }
  lines[static_cast<size_t>(row)][static_cast<size_t>(column)] = c;
  ++column;
}

void TerminalScreen::LineFeed() {
  if (row + 1 < rows) {
    ++row;
    return;
  }
  lines.erase(lines.begin());
  lines.emplace_back(static_cast<size_t>(columns), ' ');
}

void TerminalScreen::Control(char final, const std::string& parameters) {
  std::vector<int> n = Numbers(parameters);
  const int count = std::max(1, n[0]);
  switch (final) {
    case 'H':
    case 'f':
      row = std::clamp(std::max(1, n[0]) - 1, 0, rows - 1);
      column = std::clamp((n.size() > 1 ? std::max(1, n[1]) : 1) - 1, 0,
                          columns - 1);
      break;
    case 'A':
      row = std::max(0, row - count);
      break;
    case 'B':
      row = std::min(rows - 1, row + count);
      break;
    case 'C':
      column = std::min(columns - 1, column + count);
      break;
    case 'D':
      column = std::max(0, column - count);
      break;
    case 'K':
      if (n[0] == 0) Erase(row, column, row, columns);
      if (n[0] == 1) Erase(row, 0, row, column + 1);
      if (n[0] == 2) Erase(row, 0, row, columns);
      break;
    case 'J':
      if (n[0] == 0) {
        Erase(row, column, row, columns);
        Erase(row + 1, 0, rows - 1, columns);
      }
      if (n[0] == 2) Erase(0, 0, rows - 1, columns);
      break;
    default:  // attributes, scrolling regions, modes
      break;
  }
}

void TerminalScreen::Erase(int fromRow, int fromColumn, int toRow,
                           int toColumn) {
  for (int r = fromRow; r <= toRow && r < rows; ++r) {
    int begin = r == fromRow ? fromColumn : 0;
    int end = r == toRow ? toColumn : columns;
    for (int c = begin; c < end && c < columns; ++c)
      lines[static_cast<size_t>(r)][static_cast<size_t>(c)] = ' ';
  }
}

std::string TerminalScreen::Text() const {
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += '\n';
    text += line.substr(0, line.find_last_not_of(' ') + 1);
  }
  return text;
}

bool TerminalScreen::Shows(std::string_view text) const {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.find(text) != std::string::npos;
  });
}
