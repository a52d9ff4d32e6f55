#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "article/Article.h"
#include "article/ArticleHeader.h"
#include "cli/FetchLoop.h"
#include "nntp/ActiveList.h"
#include "nntp/NntpClient.h"
#include "output/ArticleOutput.h"
#include "output/PendingOutput.h"
#include "output/SpoolOutput.h"
#include "platform/Dos.h"
#include "state/StateFile.h"

// One group after another on a session that is logged in: each group's
// GROUP, where its fetch starts, its articles into the output and its mark
// into the state once they are on the disk. Without "%g" in OUTPUTFILE
// every group goes into the one output (`shared`), opened by the first
// group that has articles to write and kept open, and locked, until the
// last; with it each group has an output of its own. A spool (`spool`, not
// null for FORMAT=spool) is the one output, each group begun in it once
// its GROUP is answered and ended, with its overview and active line,
// before its mark is saved. `args`, `client`, the blocks, `shared`,
// `state` (null: no STATE) and `spool` outlive the object.
class GroupFetch {
 public:
  GroupFetch(IPTR* args, NntpClient& client, Article& article,
             ArticleHeader& header, ArticleOutput& shared, StateFile* state,
             SpoolOutput* spool);
  ~GroupFetch();
  GroupFetch(const GroupFetch&) = delete;
  GroupFetch& operator=(const GroupFetch&) = delete;

  // When the reply to GROUP must be 211 or a refusal: a run of several
  // groups, where any other reply is a line that came late.
  void ExpectGroupReply() { strictGroupReply = true; }

  // The groups as the server's list showed them: a group among them that
  // follows another has its first requests sent right behind its GROUP,
  // when requests are pipelined, before its reply gives the range.
  void KnowGroups(std::vector<ActiveGroup> groups);

  // Fetches `group`, shown as `label` in the progress line; `after` are
  // the groups that follow in this session, whose GROUPs (and the requests
  // of listed ones) go out behind this group's last request when requests
  // are pipelined. RunSucceeded or RunFailed (logged), with the account
  // for the terminal in `why`.
  int Fetch(const std::string& group, const std::string& label,
            std::span<const std::string> after, std::string& why);

  // True once the run cannot go on: the connection is lost, a break signal
  // came, or the output every group shares failed.
  bool Stopped() const;

  // Ends the shared output when a group left it open for one after it that
  // wrote nothing. RunFailed (logged) when it cannot be written.
  int Finish(std::string& why);

 private:
  // What may go out ahead of the groups `after` this one: the rest of the
  // last group sent ahead, and the groups behind it.
  Lookahead Ahead(std::span<const std::string> after) const;
  // Whether `group` can be fetched into the output: its name makes a
  // path there.
  bool NamesPath(const std::string& group, std::string& path) const;
  // Ends the group begun in the spool with `high` as the highest article
  // it got: RunFailed (logged) when its files cannot be written.
  int EndSpoolGroup(uint64_t high, std::string& why);
  // Opens the output for a group whose articles are about to come.
  bool OpenOutput(const std::string& path, std::string& why);
  ArticleOutput& Output() { return perGroup ? *ownOutput : shared; }
  PendingOutput& Pending() { return perGroup ? *ownPending : sharedPending; }

  IPTR* args;
  NntpClient& client;
  Article& article;
  ArticleHeader& header;
  ArticleOutput& shared;
  StateFile* state;
  SpoolOutput* spool;
  bool perGroup = false;
  bool strictGroupReply = false;
  bool sharedOpen = false;
  bool stopped = false;
  // The GROUPs that went out ahead, in their order, with the requests
  // behind them.
  std::deque<SentAhead> sentAhead;
  std::map<std::string, ActiveGroup, std::less<>> listed;
  PendingOutput sharedPending;
  std::optional<ArticleOutput> ownOutput;
  std::optional<PendingOutput> ownPending;
};
