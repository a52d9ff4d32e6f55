#include "cli/SpoolRun.h"

#include <ctime>
#include <set>

#include "cli/ArgumentTemplate.h"
#include "cli/Complain.h"
#include "cli/RunMessages.h"
#include "cli/RunSettings.h"
#include "cli/SendPostings.h"
#include "log/Log.h"
#include "output/NewsgroupsFile.h"
#include "output/OutgoingQueue.h"
#include "output/SpoolExpiry.h"

namespace {

// The longest wildmat sent with LIST NEWSGROUPS: a longer one asks for
// the whole list.
constexpr size_t LongestWildmat = 400;

}  // namespace

std::string StatePathOf(const IPTR* args) {
  if (args[StateSlot] != 0) return TextOf(args, StateSlot);
  if (FormOf(args) != OutputForm::Spool) return {};
  return SpoolLayout(TextOf(args, OutputFileSlot)).StatePath();
}

bool PrepareSpool(const IPTR* args, SpoolOutput& spool, std::string& why) {
  Outcome opened = spool.Open(TextOf(args, OutputFileSlot));
  if (opened.Ok()) {
    opened = spool.Lock(static_cast<unsigned>(WaitSeconds(args)));
  }
  if (!opened.Ok()) {
    LogMessage(OpenOutputFailedText);
    why = opened.failure;
    return false;
  }
  ExpiryCounts counts;
  auto days = static_cast<unsigned>(NumberOr(args, ExpireSlot, 0));
  Outcome expired =
      ExpireSpool(spool.Layout(), days, std::time(nullptr), counts);
  // What another run wrote before the lock, and the lows the expiry moved.
  if (expired.Ok()) expired = spool.ReadActive();
  if (!expired.Ok()) {
    LogMessage("fail expire");
    why = expired.failure;
    return false;
  }
  if (counts.removed > 0) {
    LogMessage("expired " + std::to_string(counts.removed));
  }
  return true;
}

bool SendOutgoing(const IPTR* args, NntpClient& client,
                  const SpoolOutput& spool) {
  if (args[PostSlot] == 0) return true;
  PostingReport report = SendPostings(client, OutgoingQueue(spool.Layout()));
  for (const std::string& line : report.said) Complain(line);
  if (report.sent > 0) LogMessage("posted " + std::to_string(report.sent));
  return report.ok;
}

bool DescribeGroups(NntpClient& client, const std::string& wildmat,
                    const std::vector<std::string>& groups,
                    const SpoolLayout& layout) {
  if (groups.empty()) return true;
  std::vector<GroupDescription> described;
  if (client.ListNewsgroups(wildmat.size() <= LongestWildmat ? wildmat : "",
                            described) == 0) {
    return !client.connectionLost;
  }
  std::set<std::string_view> fetched(groups.begin(), groups.end());
  NewsgroupsFile file;
  if (!file.Read(layout.NewsgroupsPath()).Ok()) return true;
  bool given = false;
  for (const GroupDescription& group : described) {
    if (fetched.contains(group.name)) {
      given = file.Set(group.name, group.description) || given;
    }
  }
  if (given) file.Write();
  return true;
}
