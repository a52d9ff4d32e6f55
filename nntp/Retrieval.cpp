// Fetching an article or its header block.
#include <string>

#include "article/ParseResult.h"
#include "log/Log.h"
#include "nntp/Buffers.h"
#include "nntp/Command.h"
#include "nntp/DotMarkScanner.h"
#include "nntp/NntpClient.h"

namespace {

bool InRange(const NntpClient& client) {
  return client.currentArticle != 0 && client.currentArticle <= client.lastArticle &&
         client.currentArticle >= client.firstArticle;
}

// After a header error the rest of the reply is read and dropped up to its
// dot mark, so that the next reply starts in step. The offending line ended
// at a line end; what followed it is still in the header's pending text.
void DrainReply(NntpClient& client, const ArticleHeader& header) {
  if (header.EndedAtDotMark()) return;
  DotMarkScanner scanner(/*atLineStart=*/true);
  scanner.Scan(header.pending);
  while (!scanner.Found()) {
    int32_t received = client.ReceiveData(replyBuffer, DataReceiveLimit);
    if (received <= 0) return;
    scanner.Scan(std::string_view(replyBuffer, static_cast<size_t>(received)));
  }
}

}  // namespace

Article NntpClient::GetArticle(const char* messageId) {
  Article article;
  std::string command;
  if (messageId != nullptr) {
    command = std::string("ARTICLE <") + messageId + ">\r\n";
    if (!CommandIsSafe(command, messageId)) {
      LogMessage("fail article");
      return article;
    }
  } else if (articleCount == 0 || !InRange(*this)) {
    LogMessage("fail article");
    return article;
  } else {
    command = "ARTICLE " + std::to_string(currentArticle) + "\r\n";
  }
  SendCommand(command);
  int32_t length = ReceiveStatusLine(DataReceiveLimit);
  if (length < 0) {
    LogMessage("fail article");
    return article;
  }
  if (replyBuffer[0] != '2') return article;
  article.reply.assign(replyBuffer, static_cast<size_t>(length));

  int32_t result = NeedMoreText;
  while (result == NeedMoreText) {
    int32_t received = ReceiveData(replyBuffer, DataReceiveLimit);
    if (received <= 0) break;
    result = article.Feed(std::string_view(replyBuffer, static_cast<size_t>(received)));
  }
  if (result < 0) DrainReply(*this, article.header);
  return article;
}

ArticleHeader NntpClient::GetHeader() {
  ArticleHeader header;
  if (!InRange(*this)) {
    LogMessage("fail LHave");
    return header;
  }
  SendCommand("HEAD " + std::to_string(currentArticle) + "\r\n");
  int32_t length = ReceiveStatusLine(DataReceiveLimit);
  if (length <= 0) {
    LogMessage("fail head");
    return header;
  }
  if (replyBuffer[0] != '2') {
    LogMessage(std::string_view(replyBuffer, static_cast<size_t>(length)));
    return header;
  }

  int32_t result = NeedMoreText;
  while (result == NeedMoreText) {
    int32_t received = ReceiveData(replyBuffer, DataReceiveLimit);
    if (received <= 0) break;
    result = header.Parse(std::string_view(replyBuffer, static_cast<size_t>(received)));
  }
  if (result < 0) DrainReply(*this, header);
  return header;
}
