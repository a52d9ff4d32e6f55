#include "cli/FetchLoop.h"

#include <cstring>
#include <deque>
#include <string_view>

#include "nntp/Buffers.h"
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

// The reply's status line named the number asked for. A refusal names
// none: once the session is found out of step, any refusal since the last
// such reply may have been a stray line answering no request.
bool ReplyNamedItsNumber(FetchOutcome outcome) {
  return outcome == FetchOutcome::Taken ||
         outcome == FetchOutcome::HeaderError ||
         outcome == FetchOutcome::TooLarge;
}

// After the session went out of step only the replies up to the last one
// that named its number count.
void BackToLastNamed(FetchReport& report) {
  report.anyDone = report.named.any;
  report.lastDone = report.named.number;
  report.complete = report.named.complete;
}

// A refusal that asks for a login is kept for the warning after the fetch.
void NoteLoginAsked(uint64_t number, FetchReport& report) {
  std::string_view reply(replyBuffer, std::strcspn(replyBuffer, "\r\n"));
  if (!AsksForLogin(reply)) return;
  report.loginAsked = reply;
  report.loginAskedFor = number;
}

// Sends the request for article `number` of the next group, whose range
// is `span` while the session's counters still hold the group before.
int32_t RequestAhead(NntpClient& client, int32_t (NntpClient::*request)(),
                     const AheadSpan& span, uint64_t number) {
  const uint64_t count = client.articleCount;
  const uint64_t first = client.firstArticle;
  const uint64_t last = client.lastArticle;
  client.articleCount = span.count;
  client.firstArticle = span.first;
  client.lastArticle = span.last;
  client.currentArticle = number;
  int32_t sent = (client.*request)();
  client.articleCount = count;
  client.firstArticle = first;
  client.lastArticle = last;
  return sent;
}

// Below how many requests in flight the window is topped up again. A deep
// window is refilled by halves: one send then carries hundreds of requests
// while the half still in flight keeps the server at work, where a refill
// after every reply costs a send, and the server a receive, at every wait.
// A smaller window is topped up after every reply: on a far link it is
// what keeps the link busy, and an emptied half would leave it idle.
size_t RefillMark(size_t depth) {
  constexpr size_t DeepWindow = 256;
  return depth >= DeepWindow ? depth / 2 + 1 : depth;
}

template <typename Block>
FetchReport FetchEach(NntpClient& client, Block& block,
                      int32_t (NntpClient::*request)(),
                      void (NntpClient::*read)(int32_t, Block&),
                      const char* verb, size_t depth, ArticleOutput& output,
                      Progress& progress, const Lookahead& ahead,
                      const std::vector<AheadRequest>& sentBefore) {
  struct InFlight {
    uint64_t number;
    int32_t sent;
    bool taken = true;  // false: its reply is dropped
  };
  const bool headersOnly = request == &NntpClient::RequestHeader;
  FetchReport report;
  const uint64_t last = client.lastArticle;
  uint64_t next = client.currentArticle;
  bool more = next <= last;
  report.asked = ArticlesToFetch(client);
  report.wholeRange = more && report.asked == 0;
  std::deque<InFlight> inFlight;
  // Requests sent before the range was known count only as far as they
  // ask for the range from its start, one after another.
  for (const AheadRequest& sent : sentBefore) {
    bool taken = more && sent.number == next;
    if (taken && next == last) {
      more = false;
    } else if (taken) {
      ++next;
    }
    inFlight.push_back({sent.number, sent.sent, taken});
  }
  if (ahead.closed) more = false;
  uint64_t aheadNext = 0;
  if (!ahead.groups.empty() && ahead.groups.front().resumed) {
    const AheadGroup& resumed = ahead.groups.front();
    report.ahead.push_back({std::string(resumed.name), 1, {}, true, {}});
    aheadNext = resumed.span->from;
  }
  // The requests and GROUPs under way.
  auto underWay = [&inFlight, &report, &ahead] {
    size_t count = inFlight.size() + ahead.underWay;
    for (const SentAhead& group : report.ahead) {
      count += 1 + group.requests.size();
    }
    return count;
  };
  const size_t refillBelow = RefillMark(depth);
  while (more || !inFlight.empty()) {
    bool refill = inFlight.size() < refillBelow;
    while (refill && more && inFlight.size() < depth) {
      client.currentArticle = next;
      // A request that finds the session out of step sends nothing; its
      // read then meets the loss as it would have in the reply.
      inFlight.push_back(
          {next, output.Holds(next) ? NotAsked : (client.*request)()});
      // The last number may be the largest there is.
      if (next == last) {
        more = false;
        // With requests in flight QUIT goes behind the last of the
        // session, so that the server's close ends its reply without a wait.
        if (depth > 1 && ahead.groups.empty()) client.QuitBehind();
      } else {
        ++next;
      }
    }
    // The next group's selection need not wait for these replies.
    while (!more && depth > 1) {
      if (!report.ahead.empty()) {
        const AheadGroup& sent = ahead.groups[report.ahead.size() - 1];
        SentAhead& behind = report.ahead.back();
        while (aheadNext != 0 && underWay() < depth) {
          behind.requests.push_back(
              {aheadNext,
               output.Holds(sent.name, aheadNext)
                   ? NotAsked
                   : RequestAhead(client, request, *sent.span, aheadNext)});
          aheadNext = aheadNext == sent.span->last ? 0 : aheadNext + 1;
        }
        behind.unsent.reset();
        if (aheadNext != 0) {
          behind.unsent = sent.span;
          behind.unsent->from = aheadNext;
        }
        // Behind a group whose range is not known, or not all asked for,
        // the next GROUP waits.
        if (behind.sent != 1 || !sent.listed || aheadNext != 0) break;
        if (underWay() >= depth) break;
      }
      if (report.ahead.size() == ahead.groups.size()) break;
      const AheadGroup& group = ahead.groups[report.ahead.size()];
      report.ahead.push_back({std::string(group.name),
                              client.SendGroup(group.name), {}, group.listed,
                              {}});
      aheadNext =
          report.ahead.back().sent == 1 && group.span ? group.span->from : 0;
    }
    InFlight front = inFlight.front();
    inFlight.pop_front();
    if (!front.taken) {
      if (front.sent == NotAsked) continue;
      client.DropReply(front.sent, front.number, headersOnly);
      if (client.connectionLost) break;
      continue;
    }
    uint64_t number = front.number;
    if (front.sent == NotAsked) {
      output.Keep(number);
      report.anyDone = true;
      report.lastDone = number;
      ++report.complete;
      progress.Advance(0);
      continue;
    }
    client.currentArticle = number;
    (client.*read)(front.sent, block);
    if (client.lostBecause == ConnectionLoss::Interrupted) break;
    uint64_t before = output.Written();
    bool wrote =
        output.Write(number, block, client.lastFetch == FetchOutcome::Taken);
    if (wrote && client.lastFetch == FetchOutcome::Lost &&
        output.KeepsFailedBlocks()) {
      report.cutShort = number;
      report.cutShortLines = LinesOf(block);
    }
    // The article is on its way to the file: a large one's memory is not
    // kept while the next one arrives, a small one's room is reused.
    block.Recycle();
    ++report.written;
    if (wrote && ReplyComplete(client.lastFetch)) {
      report.anyDone = true;
      report.lastDone = number;
      ++report.complete;
      if (ReplyNamedItsNumber(client.lastFetch)) {
        report.named = {true, number, report.complete, 0};
      } else if (client.lastFetch == FetchOutcome::Refused) {
        ++report.named.refusedSince;
      }
      progress.Advance(output.Written() - before);
    } else if (client.connectionLost) {
      // In steps: GCC 12 at -O3 warns falsely about " " + std::string&&.
      report.lostIn = verb;
      report.lostIn += ' ';
      report.lostIn += std::to_string(number);
    }
    if (client.lastFetch == FetchOutcome::Refused &&
        report.loginAsked.empty()) {
      NoteLoginAsked(number, report);
    }
    if (ArticleFailed(client.lastFetch) && report.failed++ == 0) {
      report.firstFailed = number;
      report.firstFailure = client.lastFetch;
    }
    if (client.connectionLost || !wrote || BreakSignal() != 0) break;
  }
  if (client.lostBecause == ConnectionLoss::OutOfStep) BackToLastNamed(report);
  return report;
}

}  // namespace

bool AsksForLogin(std::string_view statusLine) {
  return statusLine.starts_with("480") &&
         (statusLine.size() == 3 || statusLine[3] == ' ' ||
          statusLine[3] == '\r' || statusLine[3] == '\n');
}

uint64_t ArticlesToFetch(const NntpClient& client) {
  if (client.currentArticle > client.lastArticle) return 0;
  return client.lastArticle - client.currentArticle + 1;
}

FetchReport FetchArticles(NntpClient& client, Article& article,
                          ArticleHeader& header, bool headersOnly, size_t depth,
                          ArticleOutput& output, Progress& progress,
                          const Lookahead& ahead,
                          const std::vector<AheadRequest>& sentBefore) {
  if (headersOnly) {
    return FetchEach(client, header, &NntpClient::RequestHeader,
                     &NntpClient::ReadHeaderInto, "HEAD", depth, output,
                     progress, ahead, sentBefore);
  }
  return FetchEach(client, article, &NntpClient::RequestArticle,
                   &NntpClient::ReadArticleInto, "ARTICLE", depth, output,
                   progress, ahead, sentBefore);
}

void DropReplies(NntpClient& client, bool headersOnly,
                 const std::vector<AheadRequest>& requests) {
  for (const AheadRequest& request : requests) {
    if (client.connectionLost) return;
    if (request.sent == NotAsked) continue;
    client.DropReply(request.sent, request.number, headersOnly);
  }
}

bool QuitFindsStray(NntpClient& client, FetchReport& report) {
  // Behind a reply that named its number a stray takes nothing from the
  // mark.
  if (client.connectionLost || report.named.refusedSince == 0) return false;
  client.Quit(/*judged=*/true);
  if (client.lostBecause != ConnectionLoss::OutOfStep) return false;
  BackToLastNamed(report);
  return true;
}

void KeepToLastNamed(FetchReport& report) {
  if (report.named.refusedSince > 0) BackToLastNamed(report);
}
