// Posting an article as it was written, header and all.
#include <string>
#include <string_view>

#include "log/Log.h"
#include "log/ServerText.h"
#include "nntp/Buffers.h"
#include "nntp/NntpClient.h"
#include "nntp/StatusLine.h"

namespace {

constexpr int SendArticle = 340;
constexpr int ArticleTaken = 240;

// `text` as it travels: a dot doubled at the start of each line, a last
// line without its end ended, and the dot mark behind.
std::string DotStuffed(std::string_view text) {
  std::string wire;
  wire.reserve(text.size() + text.size() / 32 + 5);
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && c == '.') wire += '.';
    wire += c;
    lineStart = c == '\n';
  }
  if (!lineStart) wire += "\r\n";
  wire += ".\r\n";
  return wire;
}

bool IsRefusal(int code) { return code >= 400 && code <= 599; }

// The status line in replyBuffer, or -1 when the connection was lost before
// it came ("fail POST" logged, nothing for a break signal).
int ReceiveCode(NntpClient& client) {
  int32_t length = client.ReceiveStatusLine(StatusReceiveLimit);
  if (length < 0) {
    if (client.lostBecause != ConnectionLoss::Interrupted) {
      LogMessage("fail POST");
    }
    return -1;
  }
  return StatusCode(std::string_view(replyBuffer, static_cast<size_t>(length)));
}

}  // namespace

int32_t NntpClient::PostText(std::string_view text, bool& articleWent) {
  articleWent = false;
  SendCommand("POST\r\n");
  if (connectionLost) return 0;
  int code = ReceiveCode(*this);
  if (code < 0) return 0;
  std::string_view line(replyBuffer);
  if (IsRefusal(code)) {
    LogServerText(line);
    return code;
  }
  // Bytes behind the go-ahead answer nothing that was asked.
  if (code != SendArticle || !CheckInStep()) {
    if (!connectionLost) {
      LoseConnection(ConnectionLoss::OutOfStep);
      LogMessage("fail out of step");
    }
    return 0;
  }
  // The article itself is what the next status line answers.
  StartReplyClock();
  ++repliesAwaited;
  SendText(DotStuffed(text));
  articleWent = true;
  code = ReceiveCode(*this);
  if (code < 0) return 0;
  line = std::string_view(replyBuffer);
  if (code == ArticleTaken) return code;
  if (IsRefusal(code)) {
    LogServerText(line);
    return code;
  }
  LoseConnection(ConnectionLoss::OutOfStep);
  LogMessage("fail out of step");
  return 0;
}
