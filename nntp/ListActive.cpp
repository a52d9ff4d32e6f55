// Asking the server which groups it carries.
#include <string>
#include <string_view>
#include <vector>

#include "log/ServerText.h"
#include "nntp/Command.h"
#include "nntp/GroupName.h"
#include "nntp/LineFields.h"
#include "nntp/ListExchange.h"
#include "nntp/NntpClient.h"

namespace {

constexpr int ListFollows = 215;
// A server that knows LIST ACTIVE but not its argument.
constexpr int SyntaxError = 501;
constexpr int NotSupported = 503;
// Far more than the largest server's list of groups.
constexpr size_t LongestGroupList = 64 * 1024 * 1024;
constexpr size_t ActiveFields = 4;
constexpr char FailText[] = "fail LIST ACTIVE";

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

}  // namespace

int32_t NntpClient::ListActive(std::string_view wildmat, ActiveList& list) {
  list = ActiveList{};
  const std::string plain = "LIST ACTIVE\r\n";
  std::string command = "LIST ACTIVE " + std::string(wildmat) + "\r\n";
  bool withWildmat = !wildmat.empty() && CommandIsSafe(command, wildmat);
  ListStatus status =
      SendForListStatus(*this, withWildmat ? command : plain, FailText);
  if (withWildmat &&
      (status.code == SyntaxError || status.code == NotSupported)) {
    EndReply({});
    withWildmat = false;
    status = SendForListStatus(*this, plain, FailText);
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
  if (!ReadListLines(*this, LongestGroupList, lines, FailText)) return 0;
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
