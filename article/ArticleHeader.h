#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "article/LineStore.h"
#include "article/TextBuffer.h"

// The header block of an article: its lines in arrival order without their
// CR LF, which of them are fields, and the number and text of a "220 "
// status line if one passed through. A plain value.
class ArticleHeader {
 public:
  // Field name to the position of its last field line.
  using FieldMap = std::map<std::string, int32_t, std::less<>>;

  // Splits received text, in chunks cut anywhere, into lines. Returns
  // NeedMoreText, a positive value when the header ended (2 plus the count of
  // characters of `text` that followed the end mark; they are not kept), or
  // StatusLineWithoutBlank / LineWithoutColon. The header ends at the
  // blank-line mark or, for a reply that carries only a header, at the dot
  // mark; a "." line at the very start ends a reply that holds no header
  // lines at all. A line that causes an error is still stored. Feed it no
  // more after a non-zero result.
  int32_t Parse(std::string_view text);

  // Appends a ready line; it is a field when it holds ':'. A text holding
  // CR LF is split there into lines of their own, each judged so.
  void AddLine(std::string_view line);

  // True when the line at `position` is a field: a line Parse indexed (one
  // longer than five bytes that begins with neither blank nor tab, is not
  // the status line and holds ':'), or one AddLine added that holds ':'.
  bool IsField(size_t position) const;

  // The field lines by name (the exact text before a line's first ':'),
  // each name with the position of its last field line. Made when asked.
  FieldMap FieldIndex() const;

  // The whole stored line of the field `name` (exact, case-sensitive; the
  // last such line) followed by `suffix`, or an empty string.
  std::string Field(std::string_view name, std::string_view suffix) const;

  // Writes each line with CR LF, then one CR LF; returns the count of lines.
  int32_t Write(std::ostream& out) const;

  // True when Parse ended at the dot mark: the reply held no body at all.
  bool EndedAtDotMark() const { return endedAtDotMark; }

  // Empties the block for the next header, which then reads as in a new
  // block; the room of a small one is kept for it (see LineStore::Recycle).
  void Recycle();

  // Appended to by Parse and AddLine; a line appended to it directly is no
  // field.
  LineStore lines;
  std::string articleNumber;  // from the first "220 " line; empty until then
  std::string statusText;     // the rest of that line, from its blank on
  TextBuffer pending;         // received text not yet forming a whole line

 private:
  // One bit for each line, in 64-bit words: whether it is a field. A map
  // of names would cost more than the lines themselves for a header of many
  // short fields. The bits past the last line are 0.
  struct FieldBits {
    static constexpr size_t WordBits = 64;
    std::vector<uint64_t> words;
    size_t count = 0;

    size_t size() const { return count; }
    bool operator[](size_t at) const {
      return ((words[at / WordBits] >> (at % WordBits)) & 1) != 0;
    }
    void push_back(bool field) {
      if (count % WordBits == 0) words.push_back(0);
      if (field) words.back() |= uint64_t{1} << (count % WordBits);
      ++count;
    }
    // Bits added are 0; those cut off are set back to 0.
    void resize(size_t bits) {
      words.resize((bits + WordBits - 1) / WordBits, 0);
      if (bits < count && bits % WordBits != 0) {
        words.back() &= (uint64_t{1} << (bits % WordBits)) - 1;
      }
      count = bits;
    }
    void clear() {
      words.clear();
      count = 0;
    }
  };
  FieldBits fieldLines;
  bool endedAtDotMark = false;
};
