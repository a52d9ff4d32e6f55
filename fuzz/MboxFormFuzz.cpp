// The mbox form over the fuzzer's articles, appended to the fuzzer's file:
// a reader that starts a message at every "From " that begins a line (at a
// LF, or at a CR as some do) finds exactly the file's own messages and one
// more for each article, each behind an empty line; taking one '>' off each
// quoted line gives every article back, its lines ended by LF and its
// dot-stuffing undone.
//
// Input: one byte of flags (bit 0: headers only), then the file's bytes and
// the replies' texts behind their status lines, each ended by two NUL
// bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "article/Article.h"
#include "article/ArticleHeader.h"
#include "fuzz/Require.h"
#include "output/MboxForm.h"

namespace {

constexpr std::string_view PartEnd{"\0\0", 2};
constexpr std::string_view FromPrefix = "From ";
constexpr size_t MostArticles = 16;
constexpr std::time_t FetchTime = 978339600;

std::vector<std::string_view> Parts(std::string_view input) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t end = input.find(PartEnd);
    parts.push_back(input.substr(0, end));
    if (end == input.npos) return parts;
    input.remove_prefix(end + PartEnd.size());
  }
}

bool AtLineStart(std::string_view text, size_t at) {
  return at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r';
}

// Where a reader that takes a lone CR for a line end too starts messages.
std::vector<size_t> MessageStarts(std::string_view text) {
  std::vector<size_t> starts;
  for (size_t at = text.find(FromPrefix); at != text.npos;
       at = text.find(FromPrefix, at + 1)) {
    if (AtLineStart(text, at)) starts.push_back(at);
  }
  return starts;
}

// One '>' off every piece between line ends that is "From " behind '>'s.
std::string Unquoted(std::string_view text) {
  std::string plain;
  for (size_t at = 0; at < text.size(); ++at) {
    if (AtLineStart(text, at) && text[at] == '>') {
      size_t quotes = text.find_first_not_of('>', at);
      if (quotes != text.npos &&
          text.substr(quotes).starts_with(FromPrefix)) {
        continue;
      }
    }
    plain += text[at];
  }
  return plain;
}

// The article as a mail reader should get it back.
std::string PosterForm(const ArticleHeader& header, const ArticleBody* body) {
  std::string text;
  for (size_t i = 0; i < header.lines.size(); ++i) {
    text.append(header.lines[i]);
    text += '\n';
  }
  text += '\n';
  if (body == nullptr) return text;
  for (size_t i = 0; i < body->lines.size(); ++i) {
    std::string_view line = body->lines[i];
    if (line.starts_with("..")) line.remove_prefix(1);
    text.append(line);
    text += '\n';
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool headers = (data[0] & 1) != 0;
  std::vector<std::string_view> parts =
      Parts({reinterpret_cast<const char*>(data) + 1, size - 1});
  std::string_view earlier = parts[0];
  std::ostringstream out;
  out << earlier
      << MboxSeparatorBefore(earlier.substr(earlier.size() -
                                            std::min<size_t>(2, earlier.size())));
  std::vector<size_t> written;  // where each message starts
  std::vector<std::string> expected;
  for (size_t i = 1; i < parts.size() && written.size() < MostArticles; ++i) {
    if (headers) {
      ArticleHeader header;
      if (header.Parse(parts[i]) <= 0) continue;
      written.push_back(static_cast<size_t>(out.tellp()));
      WriteMboxMessage(header, FetchTime, out);
      expected.push_back(PosterForm(header, nullptr));
    } else {
      Article article;
      if (article.Feed(parts[i]) <= 0) continue;
      written.push_back(static_cast<size_t>(out.tellp()));
      WriteMboxMessage(article, FetchTime, out);
      expected.push_back(PosterForm(article.header, &article.body));
    }
  }
  std::string mbox = std::move(out).str();

  std::vector<size_t> before = MessageStarts(earlier);
  std::vector<size_t> starts = MessageStarts(mbox);
  Require(starts.size() == before.size() + written.size(),
          "the mbox gains exactly one message per article");
  for (size_t i = 0; i < written.size(); ++i) {
    size_t at = written[i];
    Require(starts[before.size() + i] == at,
            "each article's message starts at its own From line");
    std::string_view ahead = std::string_view(mbox).substr(0, at);
    Require(ahead.empty() || ahead == "\n" || ahead.ends_with("\n\n"),
            "a message starts behind an empty line");
    size_t end = i + 1 < written.size() ? written[i + 1] : mbox.size();
    std::string_view message = std::string_view(mbox).substr(at, end - at);
    size_t fromLineEnd = message.find('\n');
    Require(fromLineEnd != message.npos && message.ends_with("\n\n"),
            "a message is its From line, the article and an empty line");
    message = message.substr(fromLineEnd + 1);
    message.remove_suffix(1);
    Require(Unquoted(message) == expected[i],
            "taking one '>' off each quoted line gives the article back");
  }
  return 0;
}
