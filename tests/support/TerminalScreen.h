#pragma once

#include <string>
#include <string_view>
#include <vector>

// What a full-screen program has drawn on a VT100, rebuilt from the bytes
// it wrote: cursor moves, erasing, scrolling at the bottom line. Attributes
// and character sets are dropped; a character drawn in the line-drawing set
// (after SO) shows as '#', so that a thread tree never reads as letters.
// Enough of the terminal for looking for texts on the screen; a plain value.
class TerminalScreen {
 public:
  TerminalScreen(int rows, int columns);

  void Feed(std::string_view bytes);

  // The rows, each without its trailing blanks, joined by LF.
  std::string Text() const;
  // True when some row holds `text`.
  bool Shows(std::string_view text) const;

 private:
  void Put(char c);
  void LineFeed();
  void Control(char final, const std::string& parameters);
  void Erase(int fromRow, int fromColumn, int toRow, int toColumn);

  int rows;
  int columns;
  std::vector<std::string> lines;
  int row = 0;
  int column = 0;
  bool shifted = false;  // SO: the line-drawing set
  // An escape sequence being read: empty when none.
  std::string pending;
};
