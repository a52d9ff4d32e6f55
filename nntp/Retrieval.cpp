// Fetching an article or its header block.
#include <algorithm>
#include <string>

#include "article/ParseResult.h"
#include "log/Log.h"
#include "log/ServerText.h"
#include "nntp/ArticleRange.h"
#include "nntp/Buffers.h"
#include "nntp/Command.h"
#include "nntp/DotMarkScanner.h"
#include "nntp/NntpClient.h"
#include "nntp/StatusLine.h"

namespace {

constexpr int ArticleFollows = 220;
constexpr int HeadFollows = 221;
// The "." line that ends every reply is not part of the article's size.
constexpr uint64_t EndLineLength = 3;

// Reads and drops the rest of a reply up to its dot mark, so that the next
// reply starts in step. `held` is what the parser was left holding: it
// starts at a line start, and the mark may begin in it.
void DrainReply(NntpClient& client, std::string_view held) {
  DotMarkScanner scanner(/*atLineStart=*/true);
  std::string_view text = held;
  size_t end = scanner.Scan(text);
  while (!scanner.Found()) {
    int32_t received = client.ReceiveData(replyBuffer, DataReceiveLimit);
    if (received <= 0) return;
    text = std::string_view(replyBuffer, static_cast<size_t>(received));
    end = scanner.Scan(text);
  }
  client.EndReply(text.substr(end));
}

// True when an article of which `taken` bytes arrived is already larger
// than `maxSize`: once `ended`, its last three bytes are the "." line;
// before, at most two of them can still turn out to be.
bool Exceeds(uint64_t taken, bool ended, uint64_t maxSize) {
  if (maxSize == 0) return false;
  uint64_t endLine = ended ? EndLineLength : EndLineLength - 1;
  return taken > maxSize + endLine;
}

// Logs the loss of the connection in the middle of a fetch. A break signal
// fails no article: the run just stops. A session found out of step before
// the request went out has said so already.
void LogLoss(const NntpClient& client, const char* text) {
  if (client.lostBecause != ConnectionLoss::Interrupted &&
      client.lostBecause != ConnectionLoss::OutOfStep) {
    LogMessage(text);
  }
}

// Takes the status line of a reply to ARTICLE or HEAD: a refusal ends its
// reply, and a line that answers no such request puts the connection out of
// step.
ReplyFit TakeStatus(NntpClient& client, std::string_view status, int dataCode,
                    uint64_t number) {
  ReplyFit fit = FitOfReply(status, dataCode, number);
  if (fit == ReplyFit::Refusal) {
    client.EndReply({});
    client.lastFetch = FetchOutcome::Refused;
  } else if (fit == ReplyFit::OutOfStep) {
    client.LoseConnection(ConnectionLoss::OutOfStep);
    LogMessage("fail out of step");
  }
  return fit;
}

// How the data of a reply ended.
struct DataEnd {
  int32_t parsed = NeedMoreText;  // the parser's last result
  bool tooLarge = false;          // it grew past maxSize
};

// Hands the reply's data blocks to `parse` until it reports the end, and
// hands back what followed the end mark. Stops early, with `parsed` still
// NeedMoreText, when the connection ends or the reply grows too large.
template <typename Parse>
DataEnd ReadData(NntpClient& client, Parse parse) {
  DataEnd end;
  uint64_t taken = 0;
  while (end.parsed == NeedMoreText) {
    int32_t received = client.ReceiveData(replyBuffer, DataReceiveLimit);
    if (received <= 0) break;
    std::string_view block(replyBuffer, static_cast<size_t>(received));
    end.parsed = parse(block);
    size_t rest = end.parsed > 0 ? std::min(static_cast<size_t>(end.parsed - 2),
                                            block.size())
                                 : 0;
    taken += block.size() - rest;
    if (end.parsed > 0) client.EndReply(block.substr(block.size() - rest));
    if (end.parsed >= 0 && Exceeds(taken, end.parsed > 0, client.maxSize)) {
      end.tooLarge = true;
      break;
    }
  }
  return end;
}

}  // namespace

Article NntpClient::GetArticle(const char* messageId) {
  if (messageId == nullptr) return ReadArticle(RequestArticle());
  Article article;
  std::string command = std::string("ARTICLE <") + messageId + ">\r\n";
  if (!CommandIsSafe(command, messageId)) {
    ReadArticleOf(0, 0, article);
    return article;
  }
  SendCommand(command);
  // Any article number may come back for a message-id.
  ReadArticleOf(1, 0, article);
  return article;
}

int32_t NntpClient::RequestArticle() {
  if (articleCount == 0 ||
      !InGroupRange(currentArticle, firstArticle, lastArticle))
    return 0;
  SendCommand("ARTICLE " + std::to_string(currentArticle) + "\r\n");
  return 1;
}

Article NntpClient::ReadArticle(int32_t sent) {
  Article article;
  ReadArticleOf(sent, currentArticle, article);
  return article;
}

void NntpClient::ReadArticleInto(int32_t sent, Article& article) {
  ReadArticleOf(sent, currentArticle, article);
}

void NntpClient::ReadArticleOf(int32_t sent, uint64_t number,
                               Article& article) {
  article.Recycle();
  if (sent == 0) {
    LogMessage("fail article");
    lastFetch = FetchOutcome::NotSent;
    return;
  }
  lastFetch = FetchOutcome::Lost;
  int32_t length = ReceiveStatusLine(DataReceiveLimit);
  if (length < 0) {
    LogLoss(*this, "fail article");
    return;
  }
  std::string_view status(replyBuffer, static_cast<size_t>(length));
  if (TakeStatus(*this, status, ArticleFollows, number) != ReplyFit::Data) {
    return;
  }
  article.reply.assign(status);
  DataEnd end = ReadData(*this, [&article](std::string_view block) {
    return article.Feed(block);
  });
  if (end.tooLarge) {
    LogMessage("fail MAXSIZE");
    if (end.parsed == NeedMoreText) {
      DrainReply(*this, article.state < ReadingBody ? article.header.pending
                                                    : article.body.pending);
    }
    lastFetch = FetchOutcome::TooLarge;
    // What grew that large is not kept.
    article = Article{};
    return;
  }
  if (end.parsed < 0) {
    LogMessage("fail header");
    if (!article.header.EndedAtDotMark()) {
      DrainReply(*this, article.header.pending);
    }
    lastFetch = FetchOutcome::HeaderError;
    return;
  }
  if (end.parsed == NeedMoreText) {
    LogLoss(*this, "fail article");
    return;
  }
  lastFetch = FetchOutcome::Taken;
}

void NntpClient::DropReply(int32_t sent, uint64_t number, bool headersOnly) {
  if (sent == 0 || connectionLost) return;
  int32_t length = ReceiveStatusLine(DataReceiveLimit);
  if (length < 0) {
    LogLoss(*this, headersOnly ? "fail head" : "fail article");
    return;
  }
  std::string_view status(replyBuffer, static_cast<size_t>(length));
  int dataCode = headersOnly ? HeadFollows : ArticleFollows;
  if (TakeStatus(*this, status, dataCode, number) != ReplyFit::Data) return;
  DrainReply(*this, {});
}

ArticleHeader NntpClient::GetHeader() { return ReadHeader(RequestHeader()); }

int32_t NntpClient::RequestHeader() {
  if (!InGroupRange(currentArticle, firstArticle, lastArticle)) return 0;
  SendCommand("HEAD " + std::to_string(currentArticle) + "\r\n");
  return 1;
}

ArticleHeader NntpClient::ReadHeader(int32_t sent) {
  ArticleHeader header;
  ReadHeaderInto(sent, header);
  return header;
}

void NntpClient::ReadHeaderInto(int32_t sent, ArticleHeader& header) {
  header.Recycle();
  if (sent == 0) {
    LogMessage("fail LHave");
    lastFetch = FetchOutcome::NotSent;
    return;
  }
  lastFetch = FetchOutcome::Lost;
  int32_t length = ReceiveStatusLine(DataReceiveLimit);
  if (length <= 0) {
    LogLoss(*this, "fail head");
    return;
  }
  std::string_view status(replyBuffer, static_cast<size_t>(length));
  ReplyFit fit = TakeStatus(*this, status, HeadFollows, currentArticle);
  if (fit == ReplyFit::Refusal) LogServerText(status);
  if (fit != ReplyFit::Data) return;
  DataEnd end = ReadData(
      *this, [&header](std::string_view block) { return header.Parse(block); });
  if (end.tooLarge) {
    LogMessage("fail MAXSIZE");
    if (end.parsed == NeedMoreText) DrainReply(*this, header.pending);
    lastFetch = FetchOutcome::TooLarge;
    // What grew that large is not kept.
    header = ArticleHeader{};
    return;
  }
  if (end.parsed < 0) {
    LogMessage("fail header");
    DrainReply(*this, header.pending);
    lastFetch = FetchOutcome::HeaderError;
    return;
  }
  if (end.parsed == NeedMoreText) {
    LogLoss(*this, "fail head");
    return;
  }
  // A header block ends at the dot mark; a blank line means the server sent
  // a body the request did not ask for, and what follows is out of step.
  if (!header.EndedAtDotMark()) {
    LoseConnection(ConnectionLoss::OutOfStep);
    LogMessage("fail out of step");
    return;
  }
  lastFetch = FetchOutcome::Taken;
}
