#include "article/ArticleHeader.h"

#include "article/LineScan.h"
#include "article/ParseResult.h"

namespace {

constexpr std::string_view StatusPrefix = "220 ";
constexpr size_t npos = std::string_view::npos;

// Lines this short are never indexed and never an error.
constexpr size_t ShortLineLength = 5;

void Index(ArticleHeader& header, std::string_view name, size_t at) {
  int32_t position = static_cast<int32_t>(at);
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
    Index(header, line.substr(0, colon), header.lines.size() - 1);
    return NeedMoreText;
  }
  return end == End::Plain ? LineWithoutColon : NeedMoreText;
}

}  // namespace

int32_t ArticleHeader::Parse(std::string_view text) {
  Split split = SplitLines<Marks::DotAndBlankLine>(
      lines, pending, text, [this](End end) { return Classify(*this, end); });
  if (split.verdict != NeedMoreText) return split.verdict;
  if (split.end == End::Wait) return NeedMoreText;
  endedAtDotMark = split.end == End::Dot;
  return static_cast<int32_t>(2 + split.afterMark);
}

void ArticleHeader::AddLine(std::string_view line) {
  size_t added = lines.Append(line);
  for (size_t at = lines.size() - added; at < lines.size(); ++at) {
    std::string_view part = lines[at];
    size_t colon = part.find(':');
    if (colon != npos) Index(*this, part.substr(0, colon), at);
  }
}

std::string ArticleHeader::Field(std::string_view name,
                                 std::string_view suffix) const {
  auto entry = fieldIndex.find(name);
  if (entry == fieldIndex.end() || entry->second < 0 ||
      static_cast<size_t>(entry->second) >= lines.size()) {
    return {};
  }
  std::string field(lines[static_cast<size_t>(entry->second)]);
  field.append(suffix);
  return field;
}

int32_t ArticleHeader::Write(std::ostream& out) const {
  size_t written = lines.Write(out);
  out.write(LineEnd.data(), static_cast<std::streamsize>(LineEnd.size()));
  return static_cast<int32_t>(written);
}
