// Asking the server for the descriptions of its groups.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "nntp/Command.h"
#include "nntp/GroupName.h"
#include "nntp/ListExchange.h"
#include "nntp/NntpClient.h"

namespace {

constexpr int ListFollows = 215;
// Far more than the largest server's descriptions.
constexpr size_t LongestDescriptionList = 64 * 1024 * 1024;
constexpr char FailText[] = "fail LIST NEWSGROUPS";
// Servers put a run of TABs between the name and its description, some a
// space.
constexpr std::string_view Blanks = "\t ";

GroupDescription ReadDescriptionLine(std::string_view line) {
  size_t nameEnd = std::min(line.find_first_of(Blanks), line.size());
  size_t textStart =
      std::min(line.find_first_not_of(Blanks, nameEnd), line.size());
  return {std::string(line.substr(0, nameEnd)),
          std::string(line.substr(textStart))};
}

}  // namespace

int32_t NntpClient::ListNewsgroups(std::string_view wildmat,
                                   std::vector<GroupDescription>& groups) {
  groups.clear();
  std::string command = "LIST NEWSGROUPS " + std::string(wildmat) + "\r\n";
  if (wildmat.empty() || !CommandIsSafe(command, wildmat)) {
    command = "LIST NEWSGROUPS\r\n";
  }
  ListStatus status = SendForListStatus(*this, command, FailText);
  if (status.code < 0) return 0;
  if (status.code >= 400 && status.code <= 599) {
    EndReply({});
    return 0;
  }
  if (status.code != ListFollows) {
    LoseStep(*this);
    return 0;
  }
  std::vector<std::string> lines;
  if (!ReadListLines(*this, LongestDescriptionList, lines, FailText)) return 0;
  for (const std::string& line : lines) {
    GroupDescription group = ReadDescriptionLine(line);
    if (GroupNameIsSafe(group.name)) groups.push_back(std::move(group));
  }
  return 1;
}
