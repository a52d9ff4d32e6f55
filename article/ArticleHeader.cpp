#include "article/ArticleHeader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "article/LineScan.h"
#include "article/ParseResult.h"

namespace {

constexpr std::string_view LineEnd = "\r\n";
constexpr std::string_view StatusPrefix = "220 ";
constexpr size_t npos = std::string_view::npos;

// What follows the CR LF that starts each mark.
constexpr std::string_view DotMarkTail = std::string_view(DotMark).substr(2);
constexpr std::string_view BlankLineMarkTail =
    std::string_view(BlankLineMark).substr(2);

// Lines this short are never indexed and never an error.
constexpr size_t ShortLineLength = 5;

enum class End { Wait, Plain, BlankLine, Dot };

// Whether the bytes of `buf` from `at` begin `tail`: Wait while they are
// still a proper start of it.
End Matches(std::string_view buf, size_t at, std::string_view tail, End end) {
  for (char expected : tail) {
    if (at == buf.size()) return End::Wait;
    if (buf[at++] != expected) return End::Plain;
  }
  return end;
}

// What the CR LF at `cr` ends, judged by the bytes after it: both marks
// begin with the CR LF that ends a line, so while those bytes could still
// grow into one, the next chunk decides.
End Judge(std::string_view buf, size_t cr) {
  size_t at = cr + LineEnd.size();
  if (at == buf.size()) return End::Wait;
  if (buf[at] == BlankLineMarkTail[0]) {
    return Matches(buf, at, BlankLineMarkTail, End::BlankLine);
  }
  return Matches(buf, at, DotMarkTail, End::Dot);
}

size_t LengthOf(End end) {
  switch (end) {
    case End::Dot:
      return std::string_view(DotMark).size();
    case End::BlankLine:
      return std::string_view(BlankLineMark).size();
    default:
      return LineEnd.size();
  }
}

void Index(ArticleHeader& header, std::string_view name) {
  int32_t position = static_cast<int32_t>(header.lines.size() - 1);
  auto entry = header.fieldIndex.find(name);
  if (entry != header.fieldIndex.end()) {
    entry->second = position;
    return;
  }
  header.fieldIndex.emplace(name, position);
}

// Indexes or checks the line just stored; returns NeedMoreText or the
// error it causes.
int32_t Classify(ArticleHeader& header, End end) {
  std::string_view line = header.lines.back();
  if (line.size() <= ShortLineLength) return NeedMoreText;
  if (line[0] == ' ' || line[0] == '\t') return NeedMoreText;
  if (header.articleNumber.empty() && line.starts_with(StatusPrefix)) {
    size_t blank = line.find(' ', StatusPrefix.size());
    if (blank == npos) return StatusLineWithoutBlank;
    header.articleNumber =
        line.substr(StatusPrefix.size(), blank - StatusPrefix.size());
    header.statusText = line.substr(blank);
    return NeedMoreText;
  }
  size_t colon = line.find(':');
  if (colon != npos) {
    Index(header, line.substr(0, colon));
    return NeedMoreText;
  }
  return end == End::Plain ? LineWithoutColon : NeedMoreText;
}

struct Stop {
  End end = End::Wait;  // Plain when a line caused an error
  int32_t verdict = NeedMoreText;
  size_t restAt = 0;  // where the text not yet cut into lines starts
};

// Cuts the lines of `buf` whose ends can be judged, searching from `scan`,
// until a mark or an error. When `buf` is `*owner`, a long first line is
// moved out of it; `buf` then views what is left.
Stop CutLines(ArticleHeader& header, std::string_view buf, size_t scan,
              std::string* owner) {
  size_t start = 0;
  for (;;) {
    size_t cr = FindCr(buf, scan);
    if (cr == npos || cr + 1 == buf.size()) return {End::Wait, 0, start};
    if (buf[cr + 1] != '\n') {
      scan = cr + 1;
      continue;
    }
    End end = Judge(buf, cr);
    if (end == End::Wait) return {End::Wait, 0, start};
    size_t next = cr + LengthOf(end);
    size_t length = cr - start;
    if (owner != nullptr && start == 0 && length >= MoveLineLength &&
        length >= owner->capacity() / 8) {
      std::string rest = owner->substr(next);
      owner->resize(length);
      header.lines.push_back(std::move(*owner));
      *owner = std::move(rest);
      buf = *owner;
      next = 0;
    } else {
      header.lines.emplace_back(buf.data() + start, length);
    }
    start = scan = next;
    int32_t verdict = Classify(header, end);
    if (verdict != NeedMoreText || end != End::Plain) {
      return {end, verdict, start};
    }
  }
}

// A reply with no header lines at all: its text starts with the "." line.
constexpr std::string_view DotLine = std::string_view(DotMark).substr(2);

bool AtEmptyReplyEnd(const ArticleHeader& header, std::string_view text) {
  return header.lines.empty() && text.starts_with(DotLine);
}

}  // namespace

int32_t ArticleHeader::EndEmpty(size_t textLength) {
  endedAtDotMark = true;
  std::string().swap(pending);
  return static_cast<int32_t>(2 + textLength - DotLine.size());
}

int32_t ArticleHeader::Parse(std::string_view text) {
  if (!pending.empty() && OnlyExtendsTheLine(pending, text)) {
    pending.push_back(text[0]);
    return NeedMoreText;
  }
  // The line begun in pending is finished there; the lines after it are
  // cut straight from the chunk, so each byte is copied once.
  Stop stop;
  size_t unjoined = text.size();
  if (!pending.empty()) {
    size_t scan =
        pending.size() > HeldBackLength ? pending.size() - HeldBackLength : 0;
    size_t joined = JoinLength(text);
    AppendPending(pending, text.substr(0, joined));
    unjoined -= joined;
    if (AtEmptyReplyEnd(*this, pending))
      return EndEmpty(pending.size() + unjoined);
    stop = CutLines(*this, pending, scan, &pending);
    if (stop.end == End::Wait && unjoined == 0) {
      if (stop.restAt > 0) pending.erase(0, stop.restAt);
      return NeedMoreText;
    }
    if (stop.end == End::Wait) {
      // The chunk's first line end has been cut, so what is left of
      // pending are the chunk's own bytes just before the unjoined ones.
      unjoined += pending.size() - stop.restAt;
      pending.clear();
    } else {
      pending.erase(0, stop.restAt);
    }
  }
  std::string_view rest = text.substr(text.size() - unjoined);
  if (stop.end == End::Wait) {
    if (AtEmptyReplyEnd(*this, rest)) return EndEmpty(rest.size());
    stop = CutLines(*this, rest, 0, nullptr);
    rest.remove_prefix(stop.restAt);
    if (stop.end == End::Wait) {
      pending.assign(rest);
      return NeedMoreText;
    }
  }
  if (stop.verdict != NeedMoreText) {
    // Whatever followed the refused line stays in pending.
    pending.append(rest);
    return stop.verdict;
  }
  endedAtDotMark = stop.end == End::Dot;
  int32_t result = static_cast<int32_t>(2 + pending.size() + rest.size());
  std::string().swap(pending);
  return result;
}

void ArticleHeader::AddLine(std::string_view line) {
  lines.emplace_back(line);
  size_t colon = line.find(':');
  if (colon != npos) Index(*this, line.substr(0, colon));
}

std::string ArticleHeader::Field(std::string_view name,
                                 std::string_view suffix) const {
  auto entry = fieldIndex.find(name);
  if (entry == fieldIndex.end() || entry->second < 0 ||
      static_cast<size_t>(entry->second) >= lines.size()) {
    return {};
  }
  std::string field = lines[static_cast<size_t>(entry->second)];
  field.append(suffix);
  return field;
}

int32_t ArticleHeader::Write(std::ostream& out) const {
  for (const std::string& line : lines) {
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.write(LineEnd.data(), static_cast<std::streamsize>(LineEnd.size()));
  }
  out.write(LineEnd.data(), static_cast<std::streamsize>(LineEnd.size()));
  return static_cast<int32_t>(lines.size());
}
