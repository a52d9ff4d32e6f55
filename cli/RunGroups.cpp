#include "cli/RunGroups.h"

#include <span>
#include <string_view>
#include <vector>

#include "cli/ArgumentTemplate.h"
#include "cli/Complain.h"
#include "cli/DownloadRun.h"
#include "cli/FailureText.h"
#include "cli/GroupFetch.h"
#include "cli/GroupList.h"
#include "cli/RunSettings.h"
#include "cli/SpoolRun.h"
#include "log/Log.h"
#include "log/ServerText.h"
#include "nntp/ActiveList.h"
#include "output/OutputPath.h"

namespace {

// The groups `list` picks, in the order they are fetched. The list of the
// server's groups is asked for only when a pattern needs it. What cannot
// be fetched is said; RunFailed then, or when the connection was lost
// (`why` says so).
int ChooseGroups(const GroupList& list, NntpClient& client, long waitSeconds,
                 std::vector<std::string>& groups, GroupFetch& fetch,
                 std::string& why) {
  int status = RunSucceeded;
  std::vector<std::string> names;
  bool listed = true;
  if (list.NeedsGroupList()) {
    ActiveList active;
    if (client.ListActive(list.Wildmat(), active) == 0) {
      why = ListFailureText(client, waitSeconds);
      if (client.connectionLost) return RunFailed;
      Complain(why);
      why.clear();
      status = RunFailed;
      listed = false;
    }
    for (const std::string& name : active.unsafeNames) {
      if (!list.Picks(name)) continue;
      LogMessage("unsafe group");
      Complain(UnsafeGroupText(client, name));
      status = RunFailed;
    }
    for (const ActiveGroup& group : active.groups) {
      names.push_back(group.name);
    }
    fetch.KnowGroups(std::move(active.groups));
  }
  GroupChoice choice = list.Choose(names);
  // Without the server's list no pattern could match.
  if (listed) {
    for (const std::string& pattern : choice.unmatched) {
      LogMessage("no group " + ShownServerText(pattern));
      Complain(NoMatchText(client, pattern));
      status = RunFailed;
    }
  }
  groups = std::move(choice.groups);
  return status;
}

// One group, taken as typed; an empty name too, which its GROUP answers
// for.
bool OneGroup(std::string_view text) {
  return text.empty() || GroupList::IsSingleName(text);
}

std::string Label(const std::string& group, size_t place, size_t count) {
  return group + " (" + std::to_string(place) + "/" + std::to_string(count) +
         ")";
}

}  // namespace

std::string RefusedGroups(const IPTR* args) {
  const char* text = TextOf(args, NewsgroupSlot);
  if (OneGroup(text)) return {};
  GroupList list;
  Outcome read = list.Read(text);
  if (!read.Ok()) return read.failure;
  if (FormOf(args) == OutputForm::Files &&
      !NamesGroup(TextOf(args, OutputFileSlot))) {
    return "FORMAT=files with more than one group needs %g in OUTPUTFILE";
  }
  return {};
}

int FetchGroups(IPTR* args, NntpClient& client, Article& article,
                ArticleHeader& header, ArticleOutput& output, StateFile* state,
                SpoolOutput* spool, std::string& why, bool& said) {
  const char* text = TextOf(args, NewsgroupSlot);
  GroupFetch fetch(args, client, article, header, output, state, spool);
  said = false;
  if (OneGroup(text)) {
    if (spool != nullptr &&
        !DescribeGroups(client, text, {text}, spool->Layout())) {
      why = ListFailureText(client, WaitSeconds(args));
      return RunFailed;
    }
    int status = fetch.Fetch(text, text, /*after=*/{}, why);
    return fetch.Finish(why) == RunFailed ? RunFailed : status;
  }
  GroupList list;
  list.Read(text);
  std::vector<std::string> groups;
  int status =
      ChooseGroups(list, client, WaitSeconds(args), groups, fetch, why);
  said = status == RunFailed;
  if (client.connectionLost) return RunFailed;
  if (spool != nullptr) {
    spool->LinkInto({groups.begin(), groups.end()});
    if (!DescribeGroups(client, text, groups, spool->Layout())) {
      why = ListFailureText(client, WaitSeconds(args));
      return RunFailed;
    }
  }
  fetch.ExpectGroupReply();
  for (size_t at = 0; at < groups.size(); ++at) {
    std::string failure;
    std::span<const std::string> after(groups.begin() + at + 1, groups.end());
    int fetched = fetch.Fetch(
        groups[at], Label(groups[at], at + 1, groups.size()), after, failure);
    if (fetched == RunFailed) status = RunFailed;
    if (fetch.Stopped()) {
      std::vector<std::string> left(groups.begin() + at + 1, groups.end());
      if (!left.empty() && !failure.empty()) {
        failure += "; " + NotFetchedText(left);
      }
      why = failure;
      break;
    }
    if (fetched == RunFailed) {
      Complain(failure.empty() ? "group " + groups[at] + " failed; see the log"
                               : failure);
      said = true;
    }
  }
  if (fetch.Finish(why) == RunFailed) status = RunFailed;
  return status;
}
