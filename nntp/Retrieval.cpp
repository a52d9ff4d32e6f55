// Fetching an article or its header block.
#include <algorithm>
#include <string>

#include "article/ParseResult.h"
#include "log/Log.h"
#include "nntp/ArticleRange.h"
#include "nntp/Buffers.h"
#include "nntp/Command.h"
#include "nntp/DotMarkScanner.h"
#include "nntp/NntpClient.h"

namespace {

// After a header error the rest of the reply is read and dropped up to its
// dot mark, so that the next reply starts in step. The offending line ended
// at a line end; what followed it is still in the header's pending text.
void DrainReply(NntpClient& client, const ArticleHeader& header) {
  if (header.EndedAtDotMark()) return;
  DotMarkScanner scanner(/*atLineStart=*/true);
  std::string_view text = header.pending;
  size_t end = scanner.Scan(text);
  while (!scanner.Found()) {
    int32_t received = client.ReceiveData(replyBuffer, DataReceiveLimit);
    if (received <= 0) return;
    text = std::string_view(replyBuffer, static_cast<size_t>(received));
    end = scanner.Scan(text);
  }
  client.EndReply(text.substr(end));
}

// Hands the reply's data blocks to `parse` until it reports the end, and
// hands back what followed the end mark.
template <typename Parse>
int32_t ReadData(NntpClient& client, Parse parse) {
  int32_t result = NeedMoreText;
  while (result == NeedMoreText) {
    int32_t received = client.ReceiveData(replyBuffer, DataReceiveLimit);
    if (received <= 0) break;
    std::string_view block(replyBuffer, static_cast<size_t>(received));
    result = parse(block);
    if (result > 0) {
      size_t rest = std::min(static_cast<size_t>(result - 2), block.size());
      client.EndReply(block.substr(block.size() - rest));
    }
  }
  return result;
}

}  // namespace

Article NntpClient::GetArticle(const char* messageId) {
  if (messageId == nullptr) return ReadArticle(RequestArticle());
  std::string command = std::string("ARTICLE <") + messageId + ">\r\n";
  if (!CommandIsSafe(command, messageId)) return ReadArticle(0);
  SendCommand(command);
  return ReadArticle(1);
}

int32_t NntpClient::RequestArticle() {
  if (articleCount == 0 || !CurrentArticleInRange(*this)) return 0;
  SendCommand("ARTICLE " + std::to_string(currentArticle) + "\r\n");
  return 1;
}

Article NntpClient::ReadArticle(int32_t sent) {
  Article article;
  if (sent == 0) {
    LogMessage("fail article");
    return article;
  }
  int32_t length = ReceiveStatusLine(DataReceiveLimit);
  if (length < 0) {
    LogMessage("fail article");
    return article;
  }
  if (replyBuffer[0] != '2') return article;
  article.reply.assign(replyBuffer, static_cast<size_t>(length));
  int32_t result = ReadData(*this, [&article](std::string_view block) {
    return article.Feed(block);
  });
  if (result < 0) DrainReply(*this, article.header);
  return article;
}

ArticleHeader NntpClient::GetHeader() { return ReadHeader(RequestHeader()); }

int32_t NntpClient::RequestHeader() {
  if (!CurrentArticleInRange(*this)) return 0;
  SendCommand("HEAD " + std::to_string(currentArticle) + "\r\n");
  return 1;
}

ArticleHeader NntpClient::ReadHeader(int32_t sent) {
  ArticleHeader header;
  if (sent == 0) {
    LogMessage("fail LHave");
    return header;
  }
  int32_t length = ReceiveStatusLine(DataReceiveLimit);
  if (length <= 0) {
    LogMessage("fail head");
    return header;
  }
  if (replyBuffer[0] != '2') {
    LogMessage(std::string_view(replyBuffer, static_cast<size_t>(length)));
    return header;
  }
  int32_t result = ReadData(
      *this, [&header](std::string_view block) { return header.Parse(block); });
  if (result < 0) DrainReply(*this, header);
  return header;
}
