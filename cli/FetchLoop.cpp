#include "cli/FetchLoop.h"

#include <deque>

#include "platform/Break.h"

namespace {

// A reply read to its end that still gave no article fails the run.
bool ArticleFailed(FetchOutcome outcome) {
  return outcome == FetchOutcome::HeaderError ||
         outcome == FetchOutcome::TooLarge;
}

size_t LinesOf(const Article& article) {
  return article.header.lines.size() + article.body.lines.size();
}
size_t LinesOf(const ArticleHeader& header) { return header.lines.size(); }

// Asking again would give nothing new: the article came, or the server
// will never have it, or its reply was read to its end and was broken.
bool ReplyComplete(FetchOutcome outcome) {
  return outcome != FetchOutcome::Lost;
}

template <typename Block>
FetchReport FetchEach(NntpClient& client, Block& block,
                      int32_t (NntpClient::*request)(),
                      Block (NntpClient::*read)(int32_t), size_t depth,
                      ArticleOutput& output, Progress& progress) {
  struct InFlight {
    uint64_t number;
    int32_t sent;
  };
  FetchReport report;
  const uint64_t last = client.lastArticle;
  uint64_t next = client.currentArticle;
  bool more = next <= last;
  report.asked = ArticlesToFetch(client);
  std::deque<InFlight> inFlight;
  while (more || !inFlight.empty()) {
    while (more && inFlight.size() < depth) {
      client.currentArticle = next;
      inFlight.push_back({next, (client.*request)()});
      // The last number may be the largest there is.
      if (next == last) {
        more = false;
      } else {
        ++next;
      }
    }
    uint64_t number = inFlight.front().number;
    client.currentArticle = number;
    block = (client.*read)(inFlight.front().sent);
    inFlight.pop_front();
    if (client.lostBecause == ConnectionLoss::Interrupted) break;
    uint64_t before = output.Written();
    bool wrote =
        output.Write(number, block, client.lastFetch == FetchOutcome::Taken);
    if (wrote && client.lastFetch == FetchOutcome::Lost &&
        output.KeepsFailedBlocks()) {
      report.cutShort = number;
      report.cutShortLines = LinesOf(block);
    }
    // The article is on its way to the file: its memory is not kept while
    // the next one arrives.
    block = Block{};
    ++report.written;
    if (wrote && ReplyComplete(client.lastFetch)) {
      report.anyDone = true;
      report.lastDone = number;
      progress.Advance(output.Written() - before);
    }
    if (ArticleFailed(client.lastFetch) && report.failed++ == 0) {
      report.firstFailed = number;
      report.firstFailure = client.lastFetch;
    }
    if (client.connectionLost || !wrote || BreakSignal() != 0) break;
  }
  return report;
}

}  // namespace

uint64_t ArticlesToFetch(const NntpClient& client) {
  if (client.currentArticle > client.lastArticle) return 0;
  return client.lastArticle - client.currentArticle + 1;
}

FetchReport FetchArticles(NntpClient& client, Article& article,
                          ArticleHeader& header, bool headersOnly, size_t depth,
                          ArticleOutput& output, Progress& progress) {
  if (headersOnly) {
    return FetchEach(client, header, &NntpClient::RequestHeader,
                     &NntpClient::ReadHeader, depth, output, progress);
  }
  return FetchEach(client, article, &NntpClient::RequestArticle,
                   &NntpClient::ReadArticle, depth, output, progress);
}
