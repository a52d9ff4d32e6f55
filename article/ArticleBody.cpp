#include "article/ArticleBody.h"

#include <utility>

#include "article/LineScan.h"
#include "article/ParseResult.h"
#include "article/StreamBytes.h"

namespace {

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
  // Body lines are not examined: only the dot mark ends the split.
  Split split = SplitLines<Marks::DotOnly>(lines, pending, text,
                                           [](End) { return NeedMoreText; });
  if (split.end == End::Wait) return NeedMoreText;
  return static_cast<int32_t>(2 + split.afterMark);
}

void ArticleBody::Recycle() {
  lines.Recycle();
  pending.Release();
  readPos = 0;
}

void ArticleBody::AddLine(std::string_view line) { lines.Append(line); }

std::string ArticleBody::NextLine(int restart, std::string_view suffix) {
  if (restart != 0) {
    readPos = 0;
  } else if (readPos < lines.size()) {
    ++readPos;
  }
  if (readPos >= lines.size()) {
    std::string end = pending.empty() ? std::string() : DotStuffed(pending);
    end.append(DotMark);
    return end;
  }
  std::string line = DotStuffed(lines[readPos]);
  line.append(suffix);
  return line;
}

int32_t ArticleBody::Write(std::ostream& out) const {
  size_t written = lines.Write(out);
  WriteBytes(out, DotLine);
  return static_cast<int32_t>(written);
}
