#include "article/ArticleBody.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "article/LineScan.h"
#include "article/ParseResult.h"

namespace {

constexpr std::string_view LineEnd = "\r\n";
constexpr std::string_view EndText = DotMark;
// The dot mark without the CR LF of the line before it: the "." line.
constexpr std::string_view DotLine = EndText.substr(LineEnd.size());
constexpr size_t npos = std::string_view::npos;

enum class End { Wait, Plain, Dot };

// What the CR LF at `cr` ends, judged by the bytes after it: while they are
// still the start of "." CR LF, the next chunk decides.
End Judge(std::string_view buf, size_t cr) {
  size_t at = cr + LineEnd.size();
  for (char expected : DotLine) {
    if (at == buf.size()) return End::Wait;
    if (buf[at++] != expected) return End::Plain;
  }
  return End::Dot;
}

struct Stop {
  bool atDotMark = false;
  size_t restAt = 0;  // where the text not yet cut into lines starts
};

// Cuts the lines of `buf` whose ends can be judged, searching from `scan`.
// When `buf` is `*owner`, a long first line is moved out of it; `buf` then
// views what is left.
Stop CutLines(std::deque<std::string>& lines, std::string_view buf, size_t scan,
              std::string* owner) {
  size_t start = 0;
  for (;;) {
    size_t cr = FindCr(buf, scan);
    if (cr == npos || cr + 1 == buf.size()) return {false, start};
    if (buf[cr + 1] != '\n') {
      scan = cr + 1;
      continue;
    }
    End end = Judge(buf, cr);
    if (end == End::Wait) return {false, start};
    size_t next = cr + (end == End::Dot ? EndText.size() : LineEnd.size());
    size_t length = cr - start;
    if (owner != nullptr && start == 0 && length >= MoveLineLength &&
        length >= owner->capacity() / 8) {
      std::string rest = owner->substr(next);
      owner->resize(length);
      lines.push_back(std::move(*owner));
      *owner = std::move(rest);
      buf = *owner;
      next = 0;
    } else {
      lines.emplace_back(buf.data() + start, length);
    }
    start = scan = next;
    if (end == End::Dot) return {true, start};
  }
}

// The text after the dot mark is not the body's; it is only counted.
int32_t Finish(std::string& pending, size_t afterMark) {
  std::string().swap(pending);
  return static_cast<int32_t>(2 + afterMark);
}

std::string DotStuffed(std::string_view line) {
  std::string stuffed;
  stuffed.reserve(line.size() + 1);
  if (line.starts_with('.')) stuffed += '.';
  stuffed.append(line);
  return stuffed;
}

}  // namespace

ArticleBody& ArticleBody::operator=(const ArticleBody& other) {
  if (this != &other) {
    lines = other.lines;
    pending = other.pending;
  }
  readPos = 0;
  return *this;
}

ArticleBody& ArticleBody::operator=(ArticleBody&& other) noexcept {
  if (this != &other) {
    lines = std::move(other.lines);
    pending = std::move(other.pending);
  }
  readPos = 0;
  return *this;
}

int32_t ArticleBody::Parse(std::string_view text) {
  if (!pending.empty() && OnlyExtendsTheLine(pending, text)) {
    pending.push_back(text[0]);
    return NeedMoreText;
  }
  // The line begun in pending is finished there; the lines after it are
  // cut straight from the chunk, so each byte is copied once.
  size_t joined = 0;
  if (!pending.empty()) {
    size_t scan =
        pending.size() > HeldBackLength ? pending.size() - HeldBackLength : 0;
    joined = JoinLength(text);
    AppendPending(pending, text.substr(0, joined));
    size_t unjoined = text.size() - joined;
    // The body starts at a line start, so a "." line there ends it at once.
    if (lines.empty() && pending.starts_with(DotLine)) {
      return Finish(pending, pending.size() - DotLine.size() + unjoined);
    }
    Stop stop = CutLines(lines, pending, scan, &pending);
    if (stop.atDotMark) {
      return Finish(pending, pending.size() - stop.restAt + unjoined);
    }
    if (unjoined == 0) {
      if (stop.restAt > 0) pending.erase(0, stop.restAt);
      return NeedMoreText;
    }
    // The chunk's first line end has been cut, so what is left of pending
    // are the chunk's own bytes just before `joined`.
    joined -= pending.size() - stop.restAt;
    pending.clear();
  }
  std::string_view rest = text.substr(joined);
  if (lines.empty() && rest.starts_with(DotLine)) {
    return Finish(pending, rest.size() - DotLine.size());
  }
  Stop stop = CutLines(lines, rest, 0, nullptr);
  if (stop.atDotMark) return Finish(pending, rest.size() - stop.restAt);
  pending.assign(rest.substr(stop.restAt));
  return NeedMoreText;
}

void ArticleBody::AddLine(std::string_view line) { lines.emplace_back(line); }

std::string ArticleBody::NextLine(int restart, std::string_view suffix) {
  if (restart != 0) {
    readPos = 0;
  } else if (readPos < lines.size()) {
    ++readPos;
  }
  if (readPos >= lines.size()) {
    std::string end = pending.empty() ? std::string() : DotStuffed(pending);
    end.append(EndText);
    return end;
  }
  std::string line = DotStuffed(lines[readPos]);
  line.append(suffix);
  return line;
}

int32_t ArticleBody::Write(std::ostream& out) const {
  for (const std::string& line : lines) {
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.write(LineEnd.data(), static_cast<std::streamsize>(LineEnd.size()));
  }
  out.write(DotLine.data(), static_cast<std::streamsize>(DotLine.size()));
  return static_cast<int32_t>(lines.size());
}
