#include "cli/FetchLoop.h"

#include <deque>

#include "platform/Break.h"

namespace {

// A reply read to its end that still gave no article fails the run.
bool ArticleFailed(FetchOutcome outcome) {
  return outcome == FetchOutcome::HeaderError ||
         outcome == FetchOutcome::TooLarge;
}

// Asking again would give nothing new: the article came, or the server
// will never have it, or its reply was read to its end and was broken.
bool ReplyComplete(FetchOutcome outcome) {
  return outcome != FetchOutcome::Lost;
}

// The reply's status line named the number asked for. A refusal names
// none: once the session is found out of step, any refusal since the last
// such reply may have been a stray line answering no request.
bool ReplyNamedItsNumber(FetchOutcome outcome) {
  return outcome == FetchOutcome::Taken ||
         outcome == FetchOutcome::HeaderError ||
         outcome == FetchOutcome::TooLarge;
}

template <typename Block>
FetchReport FetchEach(NntpClient& client, Block& block,
                      int32_t (NntpClient::*request)(),
                      Block (NntpClient::*read)(int32_t), const char* verb,
                      size_t depth, ArticleOutput& output,
                      Progress& progress) {
  struct InFlight {
    uint64_t number;
    int32_t sent;
  };
  FetchReport report;
  const uint64_t last = client.lastArticle;
  uint64_t next = client.currentArticle;
  bool more = next <= last;
  report.asked = ArticlesToFetch(client);
  report.wholeRange = more && report.asked == 0;
  // The last number whose reply named it, and how many were complete then.
  bool anyNamed = false;
  uint64_t lastNamed = 0;
  uint64_t completeWhenNamed = 0;
  std::deque<InFlight> inFlight;
  while (more || !inFlight.empty()) {
    while (more && inFlight.size() < depth) {
      client.currentArticle = next;
      int32_t sent = (client.*request)();
      // A session found out of step as the request was made sent nothing.
      if (client.connectionLost) {
        more = false;
        break;
      }
      inFlight.push_back({next, sent});
      // The last number may be the largest there is.
      if (next == last) {
        more = false;
      } else {
        ++next;
      }
    }
    if (inFlight.empty()) break;
    uint64_t number = inFlight.front().number;
    client.currentArticle = number;
    block = (client.*read)(inFlight.front().sent);
    inFlight.pop_front();
    if (client.lostBecause == ConnectionLoss::Interrupted) break;
    uint64_t before = output.Written();
    bool wrote =
        output.Write(number, block, client.lastFetch == FetchOutcome::Taken);
    // The article is on its way to the file: its memory is not kept while
    // the next one arrives.
    block = Block{};
    ++report.written;
    if (wrote && ReplyComplete(client.lastFetch)) {
      report.anyDone = true;
      report.lastDone = number;
      ++report.complete;
      if (ReplyNamedItsNumber(client.lastFetch)) {
        anyNamed = true;
        lastNamed = number;
        completeWhenNamed = report.complete;
      }
      progress.Advance(output.Written() - before);
    } else if (client.connectionLost) {
      report.lostIn = verb + (" " + std::to_string(number));
    }
    if (ArticleFailed(client.lastFetch) && report.failed++ == 0) {
      report.firstFailed = number;
      report.firstFailure = client.lastFetch;
    }
    if (client.connectionLost || !wrote || BreakSignal() != 0) break;
  }
  // Bytes behind the last reply asked for answer nothing the run sent.
  if (BreakSignal() == 0) client.CheckInStep();
  if (client.lostBecause == ConnectionLoss::OutOfStep) {
    report.anyDone = anyNamed;
    report.lastDone = lastNamed;
    report.complete = completeWhenNamed;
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
                     &NntpClient::ReadHeader, "HEAD", depth, output, progress);
  }
  return FetchEach(client, article, &NntpClient::RequestArticle,
                   &NntpClient::ReadArticle, "ARTICLE", depth, output,
                   progress);
}
