#include "article/LineStore.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "article/LineScan.h"
#include "article/StreamBytes.h"

namespace {

// Every this many lines of a run, its place is noted.
constexpr size_t MarkEvery = 64;

static_assert(LineStore::LastChunkSize <= std::numeric_limits<uint32_t>::max(),
              "a run's marks are 32-bit offsets");

// Calls `take(line)` for each line of `text` split at every CR LF: a text
// without CR LF is one line; one that ends in CR LF ends with an empty line.
template <typename Take>
void ForEachLine(std::string_view text, Take take) {
  for (size_t end; (end = text.find(LineEnd)) != std::string_view::npos;
       text.remove_prefix(end + LineEnd.size())) {
    take(text.substr(0, end));
  }
  take(text);
}

}  // namespace

LineStore::LineStore(const LineStore& other)
    : nextChunkSize(other.nextChunkSize),
      count(other.count),
      lastOffset(other.lastOffset),
      cursorLine(other.cursorLine),
      cursor(other.cursor),
      cursorSet(other.cursorSet) {
  // Each run gets a chunk of its exact size: the copy has no room to spare.
  chunks.reserve(other.runs.size());
  runs.reserve(other.runs.size());
  for (const Run& run : other.runs) {
    OwnedBytes chunk = AllocateBytes(run.size);
    std::memcpy(chunk.get(), run.bytes, run.size);
    runs.push_back(
        {chunk.get(), run.size, run.firstLine, run.lineCount, run.marks});
    chunks.push_back(std::move(chunk));
  }
}

LineStore::LineStore(LineStore&& other) noexcept { Swap(other); }

LineStore& LineStore::operator=(const LineStore& other) {
  if (this != &other) {
    // The old lines go first, so they are never held beside the copy.
    Clear();
    LineStore copy(other);
    Swap(copy);
  }
  return *this;
}

LineStore& LineStore::operator=(LineStore&& other) noexcept {
  if (this != &other) {
    LineStore taken(std::move(other));
    Swap(taken);
  }
  return *this;
}

void LineStore::Swap(LineStore& other) noexcept {
  std::swap(chunks, other.chunks);
  std::swap(runs, other.runs);
  std::swap(room, other.room);
  std::swap(roomLeft, other.roomLeft);
  std::swap(roomEndsLastRun, other.roomEndsLastRun);
  std::swap(nextChunkSize, other.nextChunkSize);
  std::swap(firstRoomSize, other.firstRoomSize);
  std::swap(count, other.count);
  std::swap(lastOffset, other.lastOffset);
  std::swap(cursorLine, other.cursorLine);
  std::swap(cursor, other.cursor);
  std::swap(cursorSet, other.cursorSet);
}

void LineStore::Clear() {
  LineStore empty;
  Swap(empty);
}

void LineStore::Recycle() {
  // A store that took no line since it was made, cleared or recycled
  // holds nothing to drop.
  if (runs.empty()) return;
  if (firstRoomSize == 0 || chunks.size() > KeptChunkCount) return Clear();
  chunks.resize(1);
  runs.clear();
  room = chunks.front().get();
  roomLeft = firstRoomSize;
  roomEndsLastRun = false;
  // The chunks after the first grow as they would in a new store.
  nextChunkSize = std::min(2 * FirstChunkSize, LastChunkSize);
  count = 0;
  lastOffset = 0;
  cursorLine = 0;
  cursor = {};
  cursorSet = false;
}

LineStore::Place LineStore::RoomFor(size_t need) {
  if (need <= roomLeft) return {room, true, !roomEndsLastRun};
  if (need >= OwnChunkLength) {
    // The current chunk keeps its room for the lines after this one.
    chunks.push_back(AllocateBytes(need));
    return {chunks.back().get(), false, true};
  }
  size_t size = nextChunkSize == 0 ? FirstChunkSize : nextChunkSize;
  nextChunkSize = std::min(2 * size, LastChunkSize);
  size = std::max(size, need);
  if (chunks.empty()) firstRoomSize = size;
  chunks.push_back(AllocateBytes(size));
  room = chunks.back().get();
  roomLeft = size;
  return {room, true, true};
}

void LineStore::NoteMark(Run& run) {
  run.marks.push_back(static_cast<uint32_t>(run.size));
}

inline void LineStore::Grow(Run& run, size_t need) {
  if (run.lineCount > 0 && run.lineCount % MarkEvery == 0) NoteMark(run);
  lastOffset = run.size;
  run.size += need;
  ++run.lineCount;
  ++count;
}

void LineStore::Record(const Place& place, size_t need) {
  if (place.newRun) {
    // Only the last run grows: the one before is finished.
    if (!runs.empty()) runs.back().marks.shrink_to_fit();
    runs.push_back({place.at, 0, count, 0, {}});
  }
  Grow(runs.back(), need);
  if (place.inRoom) {
    room += need;
    roomLeft -= need;
  }
  roomEndsLastRun = place.inRoom;
}

void LineStore::AppendLine(std::string_view line) {
  size_t need = line.size() + LineEnd.size();
  // Most lines go on with the last run, in the room of its chunk.
  char* at = need <= roomLeft && roomEndsLastRun ? room : nullptr;
  Place place;
  if (at == nullptr) {
    place = RoomFor(need);
    at = place.at;
  }
  if (!line.empty()) std::memcpy(at, line.data(), line.size());
  std::memcpy(at + line.size(), LineEnd.data(), LineEnd.size());
  if (place.at != nullptr) return Record(place, need);
  Grow(runs.back(), need);
  room += need;
  roomLeft -= need;
}

size_t LineStore::Append(std::string_view text) {
  size_t added = 0;
  ForEachLine(text, [&](std::string_view line) {
    AppendLine(line);
    ++added;
  });
  return added;
}

void LineStore::AdoptLine(TextBuffer& text, size_t length) {
  size_t need = length + LineEnd.size();
  if (text.size() < need || text.View().substr(length, 2) != LineEnd) {
    AppendLine(text.View().substr(0, length));
    text.Release();
    return;
  }
  chunks.push_back(text.TakeBytes(need));
  Record({chunks.back().get(), false, true}, need);
}

LineStore::Spot LineStore::SpotAt(size_t run, size_t offset) const {
  // The line's LF comes one byte after its start at the earliest; a LF
  // without a CR before it is a byte of the line.
  const char* start = runs[run].bytes + offset;
  const char* end = runs[run].bytes + runs[run].size;
  for (const char* lf = start + 1;; ++lf) {
    lf = static_cast<const char*>(
        std::memchr(lf, '\n', static_cast<size_t>(end - lf)));
    if (lf[-1] == '\r') {
      return {run, offset, static_cast<size_t>(lf - 1 - start)};
    }
  }
}

LineStore::Spot LineStore::Next(const Spot& spot) const {
  size_t offset = spot.offset + spot.length + LineEnd.size();
  if (offset < runs[spot.run].size) return SpotAt(spot.run, offset);
  if (spot.run + 1 < runs.size()) return SpotAt(spot.run + 1, 0);
  return {runs.size(), 0, 0};
}

void LineStore::Seek(size_t position) const {
  if (cursorSet && position == cursorLine) return;
  if (cursorSet && position == cursorLine + 1) {
    cursor = Next(cursor);
  } else {
    auto after = std::upper_bound(
        runs.begin(), runs.end(), position,
        [](size_t p, const Run& run) { return p < run.firstLine; });
    size_t run = static_cast<size_t>(after - runs.begin()) - 1;
    size_t local = position - runs[run].firstLine;
    size_t mark = local / MarkEvery;
    cursor = SpotAt(run, mark == 0 ? 0 : runs[run].marks[mark - 1]);
    for (size_t skip = local % MarkEvery; skip > 0; --skip) {
      cursor = Next(cursor);
    }
  }
  cursorLine = position;
  cursorSet = true;
}

std::string_view LineStore::operator[](size_t position) const {
  Seek(position);
  return {runs[cursor.run].bytes + cursor.offset, cursor.length};
}

std::string_view LineStore::back() const {
  const Run& run = runs.back();
  return {run.bytes + lastOffset, run.size - lastOffset - LineEnd.size()};
}

LineStore::Iterator LineStore::begin() const {
  if (runs.empty()) return end();
  return Iterator(this, SpotAt(0, 0));
}

LineStore::Iterator LineStore::end() const {
  return Iterator(this, {runs.size(), 0, 0});
}

std::string_view LineStore::Iterator::operator*() const {
  return {store->runs[spot.run].bytes + spot.offset, spot.length};
}

bool LineStore::operator==(const LineStore& other) const {
  if (count != other.count) return false;
  // The bytes say where each line ends, so equal bytes are equal lines,
  // however either store's runs divide them.
  size_t a = 0, aAt = 0, b = 0, bAt = 0;
  while (a < runs.size() && b < other.runs.size()) {
    const Run& mine = runs[a];
    const Run& theirs = other.runs[b];
    size_t n = std::min(mine.size - aAt, theirs.size - bAt);
    if (std::memcmp(mine.bytes + aAt, theirs.bytes + bAt, n) != 0) {
      return false;
    }
    aAt += n;
    bAt += n;
    if (aAt == mine.size) {
      ++a;
      aAt = 0;
    }
    if (bAt == theirs.size) {
      ++b;
      bAt = 0;
    }
  }
  return a == runs.size() && b == other.runs.size();
}

size_t LineStore::Write(std::ostream& out) const {
  for (const Run& run : runs) {
    WriteBytes(out, {run.bytes, run.size});
  }
  return count;
}
