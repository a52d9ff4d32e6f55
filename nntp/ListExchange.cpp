#include "nntp/ListExchange.h"

#include <algorithm>

#include "log/Log.h"
#include "nntp/Buffers.h"
#include "nntp/ReplyLines.h"
#include "nntp/StatusLine.h"

namespace {

void LogLoss(const NntpClient& client, const char* failText) {
  if (client.lostBecause != ConnectionLoss::Interrupted) {
    LogMessage(failText);
  }
}

}  // namespace

ListStatus SendForListStatus(NntpClient& client, const std::string& command,
                             const char* failText) {
  client.SendCommand(command);
  int32_t length = client.ReceiveStatusLine(StatusReceiveLimit);
  if (length < 0) {
    LogLoss(client, failText);
    return {};
  }
  std::string_view line(replyBuffer, static_cast<size_t>(length));
  return {std::max(StatusCode(line), 0), line};
}

bool ReadListLines(NntpClient& client, size_t limit,
                   std::vector<std::string>& lines, const char* failText) {
  ReplyEnd end = ReadReplyLines(client, limit, lines);
  if (end == ReplyEnd::Lost) {
    LogLoss(client, failText);
    return false;
  }
  if (end == ReplyEnd::Cut) {
    LogMessage(failText);
    return false;
  }
  return true;
}

void LoseStep(NntpClient& client) {
  client.LoseConnection(ConnectionLoss::OutOfStep);
  LogMessage("fail out of step");
}
