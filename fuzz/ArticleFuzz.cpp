// Article::Feed: feeding in chunks gives what feeding whole gives, the
// state follows the result, text after the end is ignored, and an article
// whose header ended at its blank line and whose body ended at its dot mark
// writes back the bytes it was given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "article/Article.h"
#include "fuzz/BodyChecks.h"
#include "fuzz/HeaderChecks.h"
#include "fuzz/ParserFeeding.h"
#include "fuzz/Require.h"
#include "fuzz/SplitInput.h"

namespace {

constexpr size_t ByteChunkLimit = 4096;

void RequireStateFollowsResult(const Article& article, int32_t result) {
  if (result > 0) {
    Require(article.state == Complete,
            "a positive result completes the article");
  } else if (result < 0) {
    Require(article.state == Failed, "a header error fails the article");
  } else {
    Require(article.state == ReadingHeader || article.state == ReadingBody,
            "an unfinished article is still reading");
  }
}

// Checks an article fed the whole `text` against where the text says its
// header and body end.
void RequireArticleMatchesText(const Article& article, int32_t result,
                               std::string_view text) {
  RequireStateFollowsResult(article, result);
  RequireWellFormedHeader(article.header);
  RequireNoLineEndInLines(article.body.lines);
  if (result < 0) return;
  HeaderEnd headerEnd = FindHeaderEnd(text);
  if (headerEnd.end == std::string_view::npos) {
    Require(result == NeedMoreText && article.state == ReadingHeader,
            "an article without a header end is still reading its header");
    return;
  }
  if (headerEnd.atDotMark) {
    Require(result > 0,
            "a header that ends at the dot mark completes the article");
    Require(article.body.lines.empty() && article.body.pending.empty(),
            "a reply that ended in its header has no body");
    Require(static_cast<size_t>(result - 2) == text.size() - headerEnd.end,
            "the count after the dot mark is the rest of the text");
    return;
  }
  std::string_view bodyText = text.substr(headerEnd.end);
  size_t bodyEnd = FindBodyEnd(bodyText);
  if (bodyEnd == std::string_view::npos) {
    Require(result == NeedMoreText && article.state == ReadingBody,
            "an article without a body end is still reading its body");
    Require(JoinedLines(article.header.lines) + "\r\n" +
                    JoinedLines(article.body.lines) +
                    std::string(article.body.pending) ==
                text,
            "an unfinished article keeps every byte in lines or pending");
    return;
  }
  size_t end = headerEnd.end + bodyEnd;
  Require(result > 0, "a body that ends at its dot mark completes the article");
  Require(static_cast<size_t>(result - 2) == text.size() - end,
          "the count after the dot mark is the rest of the text");
  Require(Written(article) == text.substr(0, end),
          "Write gives back the article up to its dot mark");
}

void RequireSameArticle(const Article& whole, const Article& split,
                        std::string_view unfed) {
  RequireSameHeader(whole.header, split.header, unfed);
  RequireSameBody(whole.body, split.body);
  Require(whole.state == split.state, "split feeding gives the same state");
}

// Once complete or failed, an article ignores whatever else it is fed.
void RequireLaterTextIgnored(Article& article, std::string_view later) {
  if (article.state != Complete && article.state != Failed) return;
  Article before = article;
  for (std::string_view text :
       {later, std::string_view("X: y\r\n\r\nz\r\n.\r\n")}) {
    Require(article.Feed(text) == NeedMoreText,
            "a finished article takes no more text");
    RequireSameArticle(before, article, std::string_view());
  }
}

void RequireSameAsWhole(const Article& whole, const FeedOutcome& wholeOutcome,
                        const std::vector<std::string_view>& chunks) {
  Article split;
  FeedOutcome outcome = FeedChunks(
      chunks, [&split](std::string_view chunk) { return split.Feed(chunk); });
  RequireStateFollowsResult(split, outcome.result);
  RequireWellFormedHeader(split.header);
  RequireSameOutcome(wholeOutcome, outcome);
  RequireSameArticle(whole, split,
                     outcome.result < 0 ? outcome.unfed : std::string());
  RequireLaterTextIgnored(split, outcome.unfed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SplitInput input(data, size);
  Article whole;
  FeedOutcome wholeOutcome = FeedChunks(
      {input.text},
      [&whole](std::string_view chunk) { return whole.Feed(chunk); });
  RequireArticleMatchesText(whole, wholeOutcome.result, input.text);

  RequireSameAsWhole(whole, wholeOutcome, input.chunks);
  if (input.text.size() <= ByteChunkLimit) {
    RequireSameAsWhole(whole, wholeOutcome, ByteChunks(input.text));
  }
  return 0;
}
