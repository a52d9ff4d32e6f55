#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string_view>
#include <vector>

#include "article/OwnedBytes.h"
#include "article/TextBuffer.h"

// The lines of one block of an article, in arrival order, kept one after
// another in the form they travel in: each line followed by CR LF. A stored
// line never holds CR LF (that would have ended it), so the bytes alone say
// where each line ends, and writing the lines out is writing the bytes.
//
// The bytes live in chunks that never move: views of the lines stay valid
// while lines are appended, until the store is cleared, assigned to or
// destroyed. Chunks grow from 2 KB to 1 MB; a line of 32 KB or more that
// does not fit the current chunk gets a chunk of its own, and a long line
// taken over from a TextBuffer becomes its chunk without being copied.
// Every 64th line's place is noted, so a line is found by its position
// without walking the whole store; a one-line cursor makes reading the
// lines in order cheap (reading by position moves it, so one store is read
// by one thread at a time). A plain value: copies are deep and independent;
// a moved-from store is empty.
class LineStore {
 public:
  class Iterator;

  static constexpr size_t FirstChunkSize = 2 * 1024;
  static constexpr size_t LastChunkSize = 1024 * 1024;
  // A line this long with its CR LF that does not fit the current chunk
  // gets a chunk of its own, so less than this is left unused at the end of
  // a full chunk.
  static constexpr size_t OwnChunkLength = LastChunkSize / 32;
  // A recycled store of this many chunks or fewer keeps its first chunk and
  // the room of its lists; its chunks made for short lines (2 kB doubled
  // each time) came to at most 254 kB.
  static constexpr size_t KeptChunkCount = 8;

  LineStore() = default;
  LineStore(const LineStore& other);
  LineStore(LineStore&& other) noexcept;
  LineStore& operator=(const LineStore& other);
  LineStore& operator=(LineStore&& other) noexcept;
  ~LineStore() = default;

  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  // The line at `position`, which must be below size(); without its CR LF.
  std::string_view operator[](size_t position) const;
  // The last line; the store must not be empty.
  std::string_view back() const;
  Iterator begin() const;
  Iterator end() const;

  // The same lines in the same order.
  bool operator==(const LineStore& other) const;

  // Appends the lines `text` holds: it is split at each CR LF, so a text
  // without CR LF is one line and one ending in CR LF ends with an empty
  // line. Returns the count of lines appended (at least 1).
  size_t Append(std::string_view text);

  // Appends `line`, which must hold no CR LF (a lone CR or LF is fine).
  void AppendLine(std::string_view line);

  // Appends the first `length` bytes of `text`, which hold no CR LF and are
  // followed there by CR LF, as one line, taking over the block they are in
  // instead of copying them. `text` is left empty; the bytes after the CR LF
  // are dropped. Without that CR LF the line is copied instead.
  void AdoptLine(TextBuffer& text, size_t length);

  // Drops every line and frees the chunks.
  void Clear();

  // Drops every line, as Clear does, but a store of at most KeptChunkCount
  // chunks keeps its first one when that was made for short lines, ready
  // for the next lines: a run of small blocks then needs no allocation, and
  // the next block grows from there as in a new store. A larger store frees
  // every chunk.
  void Recycle();

  // Writes every line with its CR LF, chunk by chunk; returns the count of
  // lines written.
  size_t Write(std::ostream& out) const;

 private:
  // Lines that follow one another both in the store and in one chunk.
  struct Run {
    const char* bytes = nullptr;  // the run's first line, inside a chunk
    size_t size = 0;              // its lines with their CR LF
    size_t firstLine = 0;         // the store position of its first line
    size_t lineCount = 0;
    // Where the run's lines 64, 128, ... start, from `bytes`.
    std::vector<uint32_t> marks;
  };

  // A line: which run, where in it, and how long without CR LF.
  struct Spot {
    size_t run = 0;
    size_t offset = 0;
    size_t length = 0;
  };

  // Where the next line goes: in the room of the current chunk or in a
  // chunk of its own, and whether it starts a run.
  struct Place {
    char* at = nullptr;
    bool inRoom = false;
    bool newRun = false;
  };

  // A place for a line of `need` bytes with its CR LF.
  Place RoomFor(size_t need);
  // Counts the `need` bytes just written at `place` as the next line.
  void Record(const Place& place, size_t need);
  // Counts `need` bytes more of `run`, the last one, as its next line.
  void Grow(Run& run, size_t need);
  // Notes where the next line of `run` starts.
  static void NoteMark(Run& run);
  // The spot of the line that starts at `offset` of run `run`.
  Spot SpotAt(size_t run, size_t offset) const;
  // The spot of the line after the one at `spot`, or the end.
  Spot Next(const Spot& spot) const;
  // Points the cursor at the line at `position`.
  void Seek(size_t position) const;
  void Swap(LineStore& other) noexcept;

  std::vector<OwnedBytes> chunks;
  std::vector<Run> runs;
  char* room = nullptr;  // the free end of the chunk that takes new lines
  size_t roomLeft = 0;
  bool roomEndsLastRun = false;  // the next line there continues the run
  size_t nextChunkSize = 0;      // 0: the first chunk's size
  size_t firstRoomSize = 0;      // the first chunk's size when made for room
  size_t count = 0;
  size_t lastOffset = 0;  // where the last line starts in the last run
  // The line last looked up by position.
  mutable size_t cursorLine = 0;
  mutable Spot cursor;
  mutable bool cursorSet = false;
};

// Reads the lines in order as views into the store; a store that is
// appended to keeps its iterators valid.
class LineStore::Iterator {
 public:
  // A line is handed out by value, as std::vector<bool> hands out a bit.
  using iterator_category = std::forward_iterator_tag;
  using value_type = std::string_view;
  using difference_type = std::ptrdiff_t;
  using reference = std::string_view;
  using pointer = void;

  Iterator() = default;
  std::string_view operator*() const;
  Iterator& operator++() {
    spot = store->Next(spot);
    return *this;
  }
  Iterator operator++(int) {
    Iterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const Iterator& other) const {
    return spot.run == other.spot.run && spot.offset == other.spot.offset;
  }

 private:
  friend class LineStore;
  Iterator(const LineStore* owner, Spot at) : store(owner), spot(at) {}

  const LineStore* store = nullptr;
  Spot spot;
};
