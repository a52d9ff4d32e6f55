#include "article/ArticleHeader.h"

#include "article/LineScan.h"
#include "article/ParseResult.h"
#include "article/StreamBytes.h"

namespace {

constexpr std::string_view StatusPrefix = "220 ";
constexpr size_t npos = std::string_view::npos;

// Lines this short are never indexed and never an error.
constexpr size_t ShortLineLength = 5;

// The field bits a recycled header keeps room for.
constexpr size_t KeptFieldBits = 1024;

// Whether a parsed line counts as a field, and the error it causes.
struct Verdict {
  bool field = false;
  int32_t result = NeedMoreText;
};

// Checks the line just stored and takes a status line apart.
Verdict Classify(ArticleHeader& header, End end) {
  std::string_view line = header.lines.back();
  if (line.size() <= ShortLineLength) return {};
  if (line[0] == ' ' || line[0] == '\t') return {};
  if (header.articleNumber.empty() && line.starts_with(StatusPrefix)) {
    size_t blank = line.find(' ', StatusPrefix.size());
    if (blank == npos) return {false, StatusLineWithoutBlank};
    header.articleNumber =
        line.substr(StatusPrefix.size(), blank - StatusPrefix.size());
    header.statusText = line.substr(blank);
    return {};
  }
  if (line.find(':') != npos) return {true, NeedMoreText};
  return {false, end == End::Plain ? LineWithoutColon : NeedMoreText};
}

// True when `line` is a field of the name `name`, which holds no ':'.
bool Names(std::string_view line, std::string_view name) {
  return line.size() > name.size() && line[name.size()] == ':' &&
         line.starts_with(name);
}

}  // namespace

int32_t ArticleHeader::Parse(std::string_view text) {
  // Lines appended to `lines` directly are no fields.
  fieldLines.resize(lines.size());
  Split split =
      SplitLines<Marks::DotAndBlankLine>(lines, pending, text, [this](End end) {
        Verdict verdict = Classify(*this, end);
        fieldLines.push_back(verdict.field);
        return verdict.result;
      });
  if (split.verdict != NeedMoreText) return split.verdict;
  if (split.end == End::Wait) return NeedMoreText;
  endedAtDotMark = split.end == End::Dot;
  return static_cast<int32_t>(2 + split.afterMark);
}

void ArticleHeader::Recycle() {
  lines.Recycle();
  articleNumber.clear();
  statusText.clear();
  pending.Release();
  // A header of very many lines does not keep its bits.
  if (fieldLines.words.capacity() * FieldBits::WordBits > KeptFieldBits) {
    fieldLines = {};
  } else {
    fieldLines.clear();
  }
  endedAtDotMark = false;
}

void ArticleHeader::AddLine(std::string_view line) {
  fieldLines.resize(lines.size());
  size_t added = lines.Append(line);
  for (size_t at = lines.size() - added; at < lines.size(); ++at) {
    fieldLines.push_back(lines[at].find(':') != npos);
  }
}

bool ArticleHeader::IsField(size_t position) const {
  return position < fieldLines.size() && position < lines.size() &&
         fieldLines[position];
}

ArticleHeader::FieldMap ArticleHeader::FieldIndex() const {
  FieldMap index;
  size_t at = 0;
  for (auto line = lines.begin(); at < fieldLines.size() && line != lines.end();
       ++line, ++at) {
    if (!fieldLines[at]) continue;
    std::string_view name = (*line).substr(0, (*line).find(':'));
    index.insert_or_assign(std::string(name), static_cast<int32_t>(at));
  }
  return index;
}

std::string ArticleHeader::Field(std::string_view name,
                                 std::string_view suffix) const {
  // A name is the text before a line's first ':', so it never holds one.
  if (name.find(':') != npos) return {};
  std::string field;
  bool found = false;
  size_t at = 0;
  for (auto line = lines.begin(); at < fieldLines.size() && line != lines.end();
       ++line, ++at) {
    if (fieldLines[at] && Names(*line, name)) {
      field.assign(*line);
      found = true;
    }
  }
  if (found) field.append(suffix);
  return field;
}

int32_t ArticleHeader::Write(std::ostream& out) const {
  size_t written = lines.Write(out);
  WriteBytes(out, LineEnd);
  return static_cast<int32_t>(written);
}
