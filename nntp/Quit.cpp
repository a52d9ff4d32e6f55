// Ending a session politely.
#include <string_view>

#include "log/Log.h"
#include "nntp/Buffers.h"
#include "nntp/NntpClient.h"
#include "nntp/StatusLine.h"

namespace {

// A server that does not answer QUIT soon is not waited for.
constexpr int32_t QuitReplySeconds = 1;
constexpr int ClosingConnection = 205;

}  // namespace

void NntpClient::Quit(bool judged) {
  if (connectionLost || quitSent) return;
  quitSent = true;
  // With replies still in flight the next status line is not QUIT's.
  judged = judged && repliesAwaited == 0;
  int32_t bound = replyTimeout;
  replyTimeout = QuitReplySeconds;
  if (judged) {
    SendCommand("QUIT\r\n");
  } else {
    SendAwaited("QUIT\r\n");
  }
  // Replies still in flight when the fetch stopped early keep the clock of
  // the reply before them; QUIT's own bound starts now.
  StartReplyClock();
  int32_t length = ReceiveStatusLine(StatusReceiveLimit);
  replyTimeout = bound;
  if (!judged || length < 0) return;
  // Bytes that came late behind the last reply show here, as QUIT's reply.
  int code =
      StatusCode(std::string_view(replyBuffer, static_cast<size_t>(length)));
  if (code == ClosingConnection || (code >= 400 && code <= 599)) return;
  LoseConnection(ConnectionLoss::OutOfStep);
  LogMessage("fail out of step");
}
