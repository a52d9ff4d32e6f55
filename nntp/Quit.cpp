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
  // Replies still in flight when the fetch stopped early keep the clock of
  // the reply before them; QUIT's own bound starts now.
  StartReplyClock();
  ReceiveStatusLine(StatusReceiveLimit);
  replyTimeout = bound;
}
