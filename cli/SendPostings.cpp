#include "cli/SendPostings.h"

#include <string_view>

#include "log/Log.h"
#include "log/ServerText.h"
#include "nntp/Buffers.h"

namespace {

constexpr int ArticleTaken = 240;
// The local part of a Message-ID made for a posting without a poster's
// address.
constexpr char FallbackLocalPart[] = "news";

// The server's reply in replyBuffer, as the terminal may show it.
std::string ServerReply() {
  std::string_view line(replyBuffer);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  return ShownServerText(line);
}

bool Fails(PostingReport& report, const Outcome& outcome) {
  if (outcome.Ok()) return false;
  LogMessage("fail out.going");
  report.said.push_back(outcome.failure);
  report.ok = false;
  return true;
}

}  // namespace

PostingReport SendPostings(NntpClient& client, const OutgoingQueue& queue) {
  PostingReport report;
  std::vector<OutgoingPosting> postings;
  if (Fails(report, queue.List(postings))) return report;
  for (size_t i = 0; i < postings.size(); ++i) {
    const OutgoingPosting& posting = postings[i];
    report.left = postings.size() - i;
    std::string text;
    if (Fails(report, queue.Read(posting, text))) return report;
    if (!HasMessageId(text)) {
      // Without an address of the run's own the poster's makes the
      // identifier's local part, which a server will not take empty.
      std::string runAddress = client.email;
      if (client.email.empty()) client.email = PosterLocalPart(text);
      if (client.email.empty()) client.email = FallbackLocalPart;
      text = WithMessageId(text, client.GenerateMessageId());
      client.email = std::move(runAddress);
      if (Fails(report, queue.Rewrite(posting, text))) return report;
    }
    bool articleWent = false;
    int32_t code = client.PostText(PostingWireText(text), articleWent);
    std::string path = queue.PathOf(posting);
    if (code == ArticleTaken) {
      if (Fails(report, queue.Remove(posting))) return report;
      ++report.sent;
      continue;
    }
    report.ok = false;
    if (code == 0) {
      report.said.push_back("posting " + path +
                            " is left for the next run: the connection "
                            "ended before the server took it");
      return report;
    }
    if (!articleWent) {
      // POST itself refused: the article never went out.
      report.said.push_back("the server refuses postings: " + ServerReply() +
                            "; " + std::to_string(postings.size() - i) +
                            " postings stay for the next run");
      return report;
    }
    std::string reply = ServerReply();
    std::string movedTo;
    if (Fails(report, queue.Reject(posting, movedTo))) return report;
    ++report.rejected;
    report.said.push_back("posting " + path + " refused: " + reply +
                          "; moved to " + movedTo);
  }
  report.left = 0;
  return report;
}
