#include <cstring>
#include <string>

#include "log/Log.h"
#include "nntp/Buffers.h"
#include "nntp/Command.h"
#include "nntp/NntpClient.h"

namespace {

// The reply without its line end, as it is logged.
void CutAtLineEnd() { replyBuffer[std::strcspn(replyBuffer, "\r\n")] = '\0'; }

}  // namespace

int32_t NntpClient::Login() {
  if (useAuth == 0) return 1;

  std::string command = "AUTHINFO USER " + user + "\r\n";
  if (!CommandIsSafe(command, user)) {
    LogMessage("fail send username");
    return 0;
  }
  SendCommand(command);
  if (ReceiveStatusLine(StatusReceiveLimit) < 0) {
    LogMessage("fail send username");
    return 0;
  }
  CutAtLineEnd();
  if (replyBuffer[0] != '3') {
    LogMessage(replyBuffer);
    return 0;
  }

  command = "AUTHINFO PASS " + password + "\r\n";
  if (!CommandIsSafe(command, password)) {
    LogMessage("fail send password");
    return 0;
  }
  SendCommand(command);
  // A server that closes instead of answering has not accepted the login.
  if (ReceiveStatusLine(StatusReceiveLimit) <= 0) {
    LogMessage("fail send password");
    return 0;
  }
  CutAtLineEnd();
  // Only 281 accepts; 481 (rejected) and 482 (out of sequence) refuse it.
  if (replyBuffer[0] != '2') {
    LogMessage(replyBuffer);
    return 0;
  }
  return 1;
}
