// Asking the server which groups it carries.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "log/Log.h"
#include "log/ServerText.h"
#include "nntp/Buffers.h"
#include "nntp/Command.h"
#include "nntp/GroupName.h"
#include "nntp/LineFields.h"
#include "nntp/NntpClient.h"
#include "nntp/ReplyLines.h"
#include "nntp/StatusLine.h"

namespace {

constexpr int ListFollows = 215;
// A server that knows LIST ACTIVE but not its argument.
constexpr int SyntaxError = 501;
constexpr int NotSupported = 503;
// Far more than the largest server's list of groups.
constexpr size_t LongestGroupList = 64 * 1024 * 1024;
constexpr size_t ActiveFields = 4;

// "name high low status"; false when the line has any other shape.
bool ReadActiveLine(std::string_view line, ActiveGroup& group) {
  // Fields are separated by spaces.
  std::vector<std::string_view> fields = FieldsOf(line, " ");
  if (fields.size() != ActiveFields) return false;
  group.name.assign(fields[0]);
  group.status.assign(fields[3]);
  return ReadDecimal(fields[1], group.high) &&
         ReadDecimal(fields[2], group.low);
}

// A reply the connection's end cut short; a break signal fails nothing,
// the run just stops.
void LogLoss(const NntpClient& client) {
  if (client.lostBecause != ConnectionLoss::Interrupted) {
    LogMessage("fail LIST ACTIVE");
  }
}

// A status line in replyBuffer and its code; code -1 when the connection
// was lost before it came (logged).
struct Status {
  int code = -1;
  std::string_view line;
};

Status SendForStatus(NntpClient& client, const std::string& command) {
  client.SendCommand(command);
  int32_t length = client.ReceiveStatusLine(StatusReceiveLimit);
  if (length < 0) {
    LogLoss(client);
    return {};
  }
  std::string_view line(replyBuffer, static_cast<size_t>(length));
  // A line that is no status line at all is out of step like a wrong code.
  return {std::max(StatusCode(line), 0), line};
}

void LoseStep(NntpClient& client) {
  client.LoseConnection(ConnectionLoss::OutOfStep);
  LogMessage("fail out of step");
}

}  // namespace

int32_t NntpClient::ListActive(std::string_view wildmat, ActiveList& list) {
  list = ActiveList{};
  const std::string plain = "LIST ACTIVE\r\n";
  std::string command = "LIST ACTIVE " + std::string(wildmat) + "\r\n";
  bool withWildmat = !wildmat.empty() && CommandIsSafe(command, wildmat);
  Status status = SendForStatus(*this, withWildmat ? command : plain);
  if (withWildmat &&
      (status.code == SyntaxError || status.code == NotSupported)) {
    EndReply({});
    withWildmat = false;
    status = SendForStatus(*this, plain);
  }
  if (status.code < 0) return 0;
  if (status.code >= 400 && status.code <= 599) {
    EndReply({});
    LogServerText(status.line);
    return 0;
  }
  if (status.code != ListFollows) {
    LoseStep(*this);
    return 0;
  }
  std::vector<std::string> lines;
  ReplyEnd end = ReadReplyLines(*this, LongestGroupList, lines);
  if (end == ReplyEnd::Lost) {
    LogLoss(*this);
    return 0;
  }
  if (end == ReplyEnd::Cut) {
    LogMessage("fail LIST ACTIVE");
    return 0;
  }
  for (const std::string& line : lines) {
    ActiveGroup group;
    if (!ReadActiveLine(line, group)) {
      list = ActiveList{};
      LoseStep(*this);
      return 0;
    }
    if (!GroupNameIsSafe(group.name)) {
      list.unsafeNames.push_back(std::move(group.name));
      continue;
    }
    list.groups.push_back(std::move(group));
  }
  list.matchedByServer = withWildmat;
  return 1;
}
