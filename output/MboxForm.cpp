#include "output/MboxForm.h"

#include <algorithm>
#include <optional>

#include "output/MailDate.h"
#include "output/MailSyntax.h"
#include "output/PlainForm.h"

namespace {

constexpr std::string_view FromPrefix = "From ";
constexpr std::string_view NoSender = "MAILER-DAEMON";
constexpr size_t npos = std::string_view::npos;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The value of `line` when it is a field called `name` (in any case,
// blanks allowed before the colon as in the obsolete syntax).
std::optional<std::string_view> ValueOf(std::string_view line,
                                        std::string_view name) {
  if (!SameIgnoringCase(line.substr(0, name.size()), name)) {
    return std::nullopt;
  }
  size_t at = name.size();
  while (at < line.size() && IsBlank(line[at])) ++at;
  if (at == line.size() || line[at] != ':') return std::nullopt;
  return line.substr(at + 1);
}

// The value of the first field called `name`, its continuation lines (they
// start with a blank) joined on as they stand.
std::optional<std::string> UnfoldedField(const ArticleHeader& header,
                                         std::string_view name) {
  std::optional<std::string> value;
  for (std::string_view line : header.lines) {
    if (value) {
      if (line.empty() || !IsBlank(line[0])) break;
      value->append(line);
    } else if (std::optional<std::string_view> found = ValueOf(line, name)) {
      value.emplace(*found);
    }
  }
  return value;
}

// An address the "From " line can carry: one word of visible bytes.
bool IsPlainWord(std::string_view word) {
  return !word.empty() && std::none_of(word.begin(), word.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte <= ' ' || byte == 0x7f;
  });
}

// The address inside the first <...> whose content is one, or nothing.
std::optional<std::string_view> AngleAddress(std::string_view value) {
  for (size_t at = 0; at < value.size();) {
    char c = value[at];
    if (c == '"' || c == '(') {
      at = SkipEnclosed(value, at);
      continue;
    }
    ++at;
    if (c != '<') continue;
    size_t close = value.find('>', at);
    if (close == npos) return std::nullopt;
    std::string_view inside = value.substr(at, close - at);
    while (!inside.empty() && IsBlank(inside.front())) inside.remove_prefix(1);
    while (!inside.empty() && IsBlank(inside.back())) inside.remove_suffix(1);
    size_t routeEnd = inside.find(':');
    if (inside.starts_with('@') && routeEnd != npos) {
      inside.remove_prefix(routeEnd + 1);
    }
    if (IsPlainWord(inside)) return inside;
    at = close + 1;
  }
  return std::nullopt;
}

bool LooksLikeAddress(std::string_view word) {
  size_t at = word.rfind('@');
  return IsPlainWord(word) && at != npos && at > 0 && at + 1 < word.size();
}

// The first word holding an '@' outside comments; quoted strings belong to
// the word they stand in.
std::optional<std::string> BareAddress(std::string_view value) {
  std::string word;
  for (size_t at = 0; at <= value.size();) {
    char c = at < value.size() ? value[at] : ' ';
    bool ends = c == '(' || IsBlank(c) || c == ',' || c == ';' || c == '<' ||
                c == '>' || at == value.size();
    if (ends) {
      if (LooksLikeAddress(word)) return word;
      word.clear();
      at = c == '(' ? SkipEnclosed(value, at) : at + 1;
    } else if (c == '"') {
      size_t end = SkipEnclosed(value, at);
      word.append(value.substr(at, end - at));
      at = end;
    } else {
      word += c;
      ++at;
    }
  }
  return std::nullopt;
}

// A lone LF inside a stored line ends a line in the mbox, and some readers
// end one at a lone CR too: the text behind either is quoted as a line of
// its own, or a server could start a message of its choosing there. Each
// kind of byte is searched for on its own, so a long line is read once.
void WriteQuoted(std::string_view line, std::ostream& out) {
  size_t lf = line.find('\n');
  size_t cr = line.find('\r');
  for (size_t start = 0;;) {
    if (NeedsFromQuote(line.substr(start))) out.put('>');
    size_t end = std::min(lf, cr);
    size_t stop = end == npos ? line.size() : end + 1;
    out.write(line.data() + start, static_cast<std::streamsize>(stop - start));
    if (end == npos) break;
    start = stop;
    if (end == lf) {
      lf = line.find('\n', start);
    } else {
      cr = line.find('\r', start);
    }
  }
  out.put('\n');
}

void WriteHeaderPart(const ArticleHeader& header, std::time_t fetchTime,
                     std::ostream& out) {
  std::string fromLine = MboxFromLine(header, fetchTime);
  fromLine += '\n';
  out.write(fromLine.data(), static_cast<std::streamsize>(fromLine.size()));
  for (std::string_view line : header.lines) WriteQuoted(line, out);
  out.put('\n');
}

}  // namespace

std::string SenderAddress(const ArticleHeader& header) {
  std::optional<std::string> value = UnfoldedField(header, "From");
  if (!value) return std::string(NoSender);
  if (std::optional<std::string_view> inside = AngleAddress(*value)) {
    return std::string(*inside);
  }
  return BareAddress(*value).value_or(std::string(NoSender));
}

std::string MboxFromLine(const ArticleHeader& header, std::time_t fetchTime) {
  std::optional<int64_t> date;
  if (std::optional<std::string> value = UnfoldedField(header, "Date")) {
    date = ParseMailDate(*value);
  }
  return std::string(FromPrefix) + SenderAddress(header) + ' ' +
         AsctimeText(date.value_or(static_cast<int64_t>(fetchTime)));
}

std::string_view MboxSeparatorBefore(std::string_view fileEnd) {
  if (fileEnd.empty() || fileEnd == "\n" || fileEnd.ends_with("\n\n")) {
    return {};
  }
  return fileEnd.ends_with('\n') ? "\n" : "\n\n";
}

bool NeedsFromQuote(std::string_view line) {
  size_t quotes = line.find_first_not_of('>');
  return quotes != npos && line.substr(quotes).starts_with(FromPrefix);
}

void WriteMboxMessage(const Article& article, std::time_t fetchTime,
                      std::ostream& out) {
  WriteHeaderPart(article.header, fetchTime, out);
  for (std::string_view line : article.body.lines) {
    WriteQuoted(Unstuffed(line), out);
  }
  out.put('\n');
}

void WriteMboxMessage(const ArticleHeader& header, std::time_t fetchTime,
                      std::ostream& out) {
  WriteHeaderPart(header, fetchTime, out);
  out.put('\n');
}
