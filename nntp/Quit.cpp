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

void NntpClient::QuitBehind() {
  if (connectionLost || quitSent) return;
  SendCommand("QUIT\r\n");
  if (connectionLost) return;
  quitSent = true;
  quitInFlight = true;
}

void NntpClient::Quit(bool judged) {
  const bool inFlight = quitInFlight;
  quitInFlight = false;
  if (connectionLost || (quitSent && !inFlight)) return;
  quitSent = true;
  // With replies still in flight the next status line is not QUIT's.
  judged = judged && repliesAwaited == (inFlight ? 1 : 0);
  int32_t bound = replyTimeout;
  replyTimeout = QuitReplySeconds;
  // Sent behind the last request, QUIT's reply is whatever follows that
  // request's reply.
  if (!inFlight && judged) {
    SendCommand("QUIT\r\n");
  } else if (!inFlight) {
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
  if (code == ClosingConnection) return;
  // Sent behind the last request, QUIT has only its own reply: a refusal
  // there is a stray line that came behind the last reply, which a QUIT
  // sent after it would have found before going out.
  if (!inFlight && code >= 400 && code <= 599) return;
  LoseConnection(ConnectionLoss::OutOfStep);
  LogMessage("fail out of step");
}
