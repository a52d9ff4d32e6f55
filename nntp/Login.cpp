#include <cstring>
#include <string>

#include "log/Log.h"
#include "log/ServerText.h"
#include "nntp/Buffers.h"
#include "nntp/ClientMessages.h"
#include "nntp/Command.h"
#include "nntp/NntpClient.h"
#include "nntp/StatusLine.h"
#include "platform/Secret.h"

namespace {

constexpr std::string_view UserCommand = "AUTHINFO USER ";
constexpr std::string_view PasswordCommand = "AUTHINFO PASS ";
constexpr std::string_view LineEnd = "\r\n";
// A server may take the user name alone as enough.
constexpr int AcceptedWithoutPassword = 281;

// The reply without its line end, as it is logged.
void CutAtLineEnd() { replyBuffer[std::strcspn(replyBuffer, "\r\n")] = '\0'; }

// The command with its argument, built in room reserved up front, so that no
// copy of a growing string is left behind in freed memory.
std::string Command(std::string_view verb, std::string_view argument) {
  std::string command;
  command.reserve(verb.size() + argument.size() + LineEnd.size());
  command += verb;
  command += argument;
  command += LineEnd;
  return command;
}

}  // namespace

int32_t NntpClient::Login() {
  if (useAuth == 0) return 1;

  std::string command = Command(UserCommand, user);
  if (!CommandIsSafe(command, user)) {
    LogMessage(SendUserNameFailedText);
    return 0;
  }
  SendCommand(command);
  if (ReceiveStatusLine(StatusReceiveLimit) < 0) {
    LogMessage(SendUserNameFailedText);
    return 0;
  }
  CutAtLineEnd();
  if (StatusCode(replyBuffer) == AcceptedWithoutPassword) return 1;
  if (replyBuffer[0] != '3') {
    LogServerText(replyBuffer);
    return 0;
  }

  command = Command(PasswordCommand, password);
  if (!CommandIsSafe(command, password)) {
    WipeSecret(command);
    LogMessage(SendPasswordFailedText);
    return 0;
  }
  SendCommand(command);
  WipeSecret(command);
  // A server that closes instead of answering has not accepted the login.
  if (ReceiveStatusLine(StatusReceiveLimit) <= 0) {
    LogMessage(SendPasswordFailedText);
    return 0;
  }
  CutAtLineEnd();
  // Only 281 accepts; 481 (rejected) and 482 (out of sequence) refuse it.
  if (replyBuffer[0] != '2') {
    LogServerText(replyBuffer);
    return 0;
  }
  return 1;
}
