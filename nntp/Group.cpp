#include <string>
#include <utility>

#include "log/Log.h"
#include "log/ServerText.h"
#include "nntp/Buffers.h"
#include "nntp/ClientMessages.h"
#include "nntp/Command.h"
#include "nntp/GroupReply.h"
#include "nntp/NntpClient.h"

namespace {

constexpr size_t ShortestGroupReply = 5;
// How far before the last article the default current article lies.
constexpr uint64_t DefaultBacklog = 20;

}  // namespace

int32_t NntpClient::Group(std::string_view name) {
  return SendGroup(name) == 0 ? 0 : ReadGroup();
}

int32_t NntpClient::SendGroup(std::string_view name) {
  std::string command = "GROUP ";
  command += name;
  command += "\r\n";
  if (!CommandIsSafe(command, name)) {
    LogMessage(GroupFailedText);
    return 0;
  }
  SendCommand(command);
  return 1;
}

int32_t NntpClient::ReadGroup() {
  int32_t length = ReceiveStatusLine(StatusReceiveLimit);
  if (length < 0) {
    LogMessage(GroupFailedText);
    return 0;
  }
  std::string_view reply(replyBuffer, static_cast<size_t>(length));
  if (reply.empty() || reply[0] != '2' || reply.size() < ShortestGroupReply) {
    LogServerText(reply);
    return 0;
  }
  GroupCounters counters = ReadGroupCounters(
      reply, {articleCount, firstArticle, lastArticle, std::move(groupInfo)});
  articleCount = counters.articleCount;
  firstArticle = counters.firstArticle;
  lastArticle = counters.lastArticle;
  groupInfo = std::move(counters.groupInfo);
  if (lastArticle == 0) {
    LogMessage("Lats = 0");
  } else if (articleCount > DefaultBacklog) {
    currentArticle = lastArticle - DefaultBacklog;
  } else {
    currentArticle = firstArticle;
  }
  return 1;
}
