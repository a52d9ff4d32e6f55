// What a session may switch on after the greeting: TLS over the plain
// connection, and compression.
#include <string>
#include <string_view>
#include <vector>

#include "article/AsciiCase.h"
#include "log/Log.h"
#include "log/ServerText.h"
#include "nntp/Buffers.h"
#include "nntp/LineFields.h"
#include "nntp/NntpClient.h"
#include "nntp/ReplyLines.h"
#include "nntp/StatusLine.h"

namespace {

constexpr int CapabilityList = 101;
constexpr int ContinueWithTls = 382;
constexpr int CompressionActive = 206;
// A list no server needs; what lies beyond it is read and dropped.
constexpr size_t LongestCapabilityList = 64 * 1024;

// True when a capability line names `capability`, with `argument` among its
// arguments when one is given. Capabilities are case-insensitive.
bool Lists(const std::vector<std::string>& lines, std::string_view capability,
           std::string_view argument = {}) {
  for (std::string_view line : lines) {
    std::vector<std::string_view> words = FieldsOf(line, " \t");
    if (words.empty() || !SameIgnoringCase(words[0], capability)) continue;
    if (argument.empty()) return true;
    for (size_t i = 1; i < words.size(); ++i) {
      if (SameIgnoringCase(words[i], argument)) return true;
    }
  }
  return false;
}

}  // namespace

int32_t NntpClient::Capabilities(std::vector<std::string>& lines) {
  lines.clear();
  SendCommand("CAPABILITIES\r\n");
  int32_t length = ReceiveStatusLine(StatusReceiveLimit);
  if (length < 0) return 0;
  if (StatusCode(std::string_view(replyBuffer, static_cast<size_t>(length))) !=
      CapabilityList) {
    return 0;
  }
  return ReadReplyLines(*this, LongestCapabilityList, lines) == ReplyEnd::Lost
             ? 0
             : 1;
}

int32_t NntpClient::StartTls() {
  std::vector<std::string> capabilities;
  if (Capabilities(capabilities) == 0 || !Lists(capabilities, "STARTTLS")) {
    connectFailure = ConnectFailure::NoStartTls;
    LogMessage("no STARTTLS");
    return 0;
  }
  SendCommand("STARTTLS\r\n");
  int32_t length = ReceiveStatusLine(StatusReceiveLimit);
  std::string_view reply(replyBuffer, length > 0 ? static_cast<size_t>(length) : 0);
  if (length < 0 || StatusCode(reply) != ContinueWithTls) {
    connectFailure = length < 0 ? ConnectFailure::NoStartTls
                                : ConnectFailure::StartTlsRefused;
    if (length < 0) {
      LogMessage("no STARTTLS");
    } else {
      LogServerText(reply);
    }
    return 0;
  }
  // Bytes behind the 382 line came before TLS: whatever they say, they are
  // no reply of this session.
  unread.Clear();
  if (socketBase->StartTls(sock) != 0) {
    connectFailure = ConnectFailure::Tls;
    LoseConnection(ConnectionLoss::ReceiveFailed);
    LogMessage("fail tls");
    LogServerText(socketBase->TlsFailure());
    return 0;
  }
  return 1;
}

int32_t NntpClient::Compress() {
  std::vector<std::string> capabilities;
  if (Capabilities(capabilities) == 0 ||
      !Lists(capabilities, "COMPRESS", "DEFLATE")) {
    LogMessage("no COMPRESS");
    return 0;
  }
  SendCommand("COMPRESS DEFLATE\r\n");
  int32_t length = ReceiveStatusLine(StatusReceiveLimit);
  if (length < 0) return 0;
  std::string_view reply(replyBuffer, static_cast<size_t>(length));
  if (StatusCode(reply) != CompressionActive) {
    LogServerText(reply);
    return 0;
  }
  // Whatever came behind the 206 line is already deflated.
  std::string received = unread.TakeAll();
  if (socketBase->StartCompression(sock, received.data(),
                                   static_cast<LONG>(received.size())) != 0) {
    LoseConnection(ConnectionLoss::ReceiveFailed);
    return 0;
  }
  return 1;
}
