// Ending a session politely.
#include "nntp/Buffers.h"
#include "nntp/NntpClient.h"

namespace {

// A server that does not answer QUIT soon is not waited for.
constexpr int32_t QuitReplySeconds = 1;

}  // namespace

void NntpClient::Quit() {
  if (connectionLost) return;
  int32_t bound = replyTimeout;
  replyTimeout = QuitReplySeconds;
  SendCommand("QUIT\r\n");
  ReceiveStatusLine(StatusReceiveLimit);
  replyTimeout = bound;
}
