#include "cli/GroupFetch.h"

#include <algorithm>
#include <ctime>
#include <string_view>
#include <vector>

#include "cli/ArgumentTemplate.h"
#include "cli/Complain.h"
#include "cli/DownloadRun.h"
#include "cli/FailureText.h"
#include "cli/FetchLoop.h"
#include "cli/OutOfMemory.h"
#include "cli/Progress.h"
#include "cli/RunMessages.h"
#include "cli/RunSettings.h"
#include "log/Log.h"
#include "nntp/Buffers.h"
#include "nntp/StatusLine.h"
#include "output/OutputPath.h"
#include "platform/Break.h"
#include "platform/Terminal.h"

namespace {

constexpr int GroupSelected = 211;

// Where the articles fetched before leave this run to start: right behind
// the saved mark (not below the group's first article), or, when COUNTMSG
// was given, no further back than the range it chose; the new articles
// that leaves out are said. False when there is nothing new. A mark above
// the group's last number (the group was renumbered or made anew) is set
// aside, and said.
bool StartBehindMark(const StateFile& state, NntpClient& client,
                     const char* group, bool countGiven) {
  std::optional<uint64_t> mark =
      state.Mark(client.server, static_cast<uint16_t>(client.port), group);
  if (!mark) return true;
  if (*mark > client.lastArticle) {
    LogMessage(MarkAboveLastText);
    Complain(MarkAboveLastWarning(client, group, *mark));
    return true;
  }
  if (*mark == client.lastArticle) return false;
  // A range that wrapped below zero fetches nothing, and stays so.
  if (client.currentArticle > client.lastArticle) return true;
  uint64_t behind = std::max(*mark + 1, client.firstArticle);
  if (!countGiven) {
    client.currentArticle = behind;
    return true;
  }
  if (client.currentArticle > behind) {
    LogMessage(SkippedText + std::to_string(client.currentArticle - behind));
    Complain(SkippedWarning(group, behind, client.currentArticle - 1));
  }
  client.currentArticle = std::max(client.currentArticle, *mark + 1);
  return true;
}

// Records in the state how far the group got, once the output holds it:
// never past an article that is not flushed, and synced, in the output.
bool SaveMark(StateFile& state, const NntpClient& client, const char* group,
              bool append, const FetchReport& report,
              const ArticleOutput& output, PendingOutput& pending,
              std::string& why) {
  std::optional<uint64_t> kept = output.KeptThrough();
  std::vector<StateLine> marks;
  if (report.anyDone && kept) {
    marks.push_back(MarkLine(client.server, static_cast<uint16_t>(client.port),
                             group, std::min(report.lastDone, *kept)));
  }
  // An appended file whose sync failed keeps its pending line: the next run
  // cuts it back.
  if (append && !output.OnDisk()) return true;
  Outcome saved;
  if (append) {
    saved = pending.Finish(state, marks, output.KeptLength());
  } else {
    saved = state.SetMarks(marks);
    if (saved.Ok()) saved = state.Save();
  }
  if (saved.Ok()) return true;
  LogMessage(StateFailedText);
  why = saved.failure;
  return false;
}

// What the reply to GROUP is expected to leave to fetch of `group` as the
// server's list showed it: the range the run would choose (COUNTMSG, the
// mark) from the list's numbers, which must hold at least one article,
// said nowhere. Nothing when that is none; the GROUP reply has the last
// word.
std::optional<AheadSpan> ExpectedSpan(const IPTR* args, const StateFile* state,
                                      const NntpClient& client,
                                      const ActiveGroup& group) {
  // How far before the last article a fetch without COUNTMSG starts.
  constexpr uint64_t Backlog = 20;
  AheadSpan span{group.high - group.low + 1, group.low, group.high, group.low};
  if (span.count > Backlog) span.from = span.last - Backlog;
  const bool countGiven = args[CountSlot] != 0;
  if (countGiven) {
    auto back = static_cast<uint64_t>(
        static_cast<int64_t>(NumberOr(args, CountSlot, 0)));
    span.from = span.last - std::min(back, span.count);
  }
  std::optional<uint64_t> mark =
      state == nullptr
          ? std::nullopt
          : state->Mark(client.server, static_cast<uint16_t>(client.port),
                        group.name);
  if (mark && *mark == span.last) return {};
  if (mark && *mark < span.last) {
    span.from = countGiven ? std::max(span.from, *mark + 1)
                           : std::max(*mark + 1, span.first);
  }
  if (span.from < span.first || span.from > span.last) return {};
  return span;
}

// A reply to GROUP that selected the group but is not 211 came late, for
// a command before it.
bool GroupReplyOutOfStep(NntpClient& client) {
  if (StatusCode(replyBuffer) == GroupSelected) return false;
  client.LoseConnection(ConnectionLoss::OutOfStep);
  LogMessage("fail out of step");
  return true;
}

}  // namespace

GroupFetch::GroupFetch(IPTR* runArgs, NntpClient& runClient,
                       Article& runArticle, ArticleHeader& runHeader,
                       ArticleOutput& sharedOutput, StateFile* runState,
                       SpoolOutput* runSpool)
    : args(runArgs),
      client(runClient),
      article(runArticle),
      header(runHeader),
      shared(sharedOutput),
      state(runState),
      spool(runSpool),
      perGroup(NamesGroup(TextOf(runArgs, OutputFileSlot))) {}

GroupFetch::~GroupFetch() {
  if (perGroup) EndRunWhenMemoryRunsOut(&shared);
}

void GroupFetch::KnowGroups(std::vector<ActiveGroup> groups) {
  for (ActiveGroup& group : groups) {
    std::string name = group.name;
    listed.emplace(std::move(name), std::move(group));
  }
}

Lookahead GroupFetch::Ahead(std::span<const std::string> after) const {
  Lookahead ahead;
  if (!sentAhead.empty()) {
    const SentAhead& last = sentAhead.back();
    if (!last.listed || last.sent != 1) return ahead;
    if (last.unsent) {
      ahead.groups.push_back({last.group, true, last.unsent, true});
    }
  }
  for (const std::string& name :
       after.subspan(std::min(sentAhead.size(), after.size()))) {
    // A group whose name makes no path is not asked for, nor any after it.
    std::string path;
    if (!NamesPath(name, path)) break;
    // No more can be under way than the pipeline holds.
    if (ahead.groups.size() >= PipelineDepth(args)) break;
    auto known = listed.find(name);
    // An empty group's fetch starts where the group before left off: its
    // range is known only from its reply.
    if (known == listed.end() || known->second.high == 0 ||
        known->second.low == 0 || known->second.low > known->second.high) {
      ahead.groups.push_back({name, false, std::nullopt});
      break;
    }
    ahead.groups.push_back(
        {name, true, ExpectedSpan(args, state, client, known->second)});
  }
  return ahead;
}

bool GroupFetch::Stopped() const {
  return stopped || client.connectionLost || BreakSignal() != 0;
}

bool GroupFetch::NamesPath(const std::string& group, std::string& path) const {
  path = TextOf(args, OutputFileSlot);
  if (spool != nullptr) return spool->Layout().GroupDirectory(group, path);
  return !perGroup || GroupPath(TextOf(args, OutputFileSlot), group, path);
}

int GroupFetch::EndSpoolGroup(uint64_t high, std::string& why) {
  if (spool == nullptr) return RunSucceeded;
  Outcome ended = spool->EndGroup(high);
  if (ended.Ok()) return RunSucceeded;
  LogMessage(WriteOutputFailedText);
  why = ended.failure;
  return RunFailed;
}

bool GroupFetch::OpenOutput(const std::string& path, std::string& why) {
  if (spool != nullptr) {
    if (!sharedOpen) shared.Open(*spool);
    sharedOpen = true;
    return true;
  }
  const long waitSeconds = WaitSeconds(args);
  const bool append = args[AppendSlot] != 0;
  if (perGroup) {
    // The output out of memory ends is never one being destroyed.
    EndRunWhenMemoryRunsOut(&shared);
    ownOutput.emplace();
    EndRunWhenMemoryRunsOut(&*ownOutput);
    ownPending.emplace();
  } else if (sharedOpen) {
    // Behind the groups before, whose bytes count as done.
    if (!append || state == nullptr) return true;
    Outcome continued = sharedPending.Continue(*state, shared.KeptLength());
    if (continued.Ok()) return true;
    LogMessage(StateFailedText);
    why = continued.failure;
    stopped = true;
    return false;
  }
  // Held until the output ends: no other run writes the file meanwhile.
  if (path != StandardOutputPath && FormOf(args) != OutputForm::Files) {
    Outcome begun = Pending().Begin(state, path, append,
                                    static_cast<unsigned>(waitSeconds));
    if (!begun.Ok()) {
      LogMessage(state != nullptr ? StateFailedText : OpenOutputFailedText);
      why = begun.failure;
      stopped = !perGroup;
      return false;
    }
  }
  Output().WaitAtMost(waitSeconds);
  Outcome opened =
      Output().Open(path, FormOf(args), append, std::time(nullptr));
  if (!opened.Ok()) {
    LogMessage(OpenOutputFailedText);
    why = opened.failure;
    stopped = !perGroup;
    return false;
  }
  if (!perGroup) sharedOpen = true;
  return true;
}

int GroupFetch::Fetch(const std::string& group, const std::string& label,
                      std::span<const std::string> after, std::string& why) {
  const bool more = !after.empty();
  const long waitSeconds = WaitSeconds(args);
  std::string path;
  // A name that would lead out of the output's directory is not even asked
  // for.
  if (!NamesPath(group, path)) {
    LogMessage("unsafe group");
    why = UnsafeGroupText(client, group);
    return RunFailed;
  }
  const bool headersOnly = args[OnlyHeadersSlot] != 0;
  // Requests that went out behind this group's GROUP: what this fetch
  // does not take of their replies is read and dropped.
  std::vector<AheadRequest> sentBefore;
  int32_t selected = 0;
  if (!sentAhead.empty() && sentAhead.front().group == group) {
    SentAhead mine = std::move(sentAhead.front());
    sentAhead.pop_front();
    sentBefore = std::move(mine.requests);
    selected = mine.sent != 0 ? client.ReadGroup() : 0;
  } else {
    selected = client.Group(group);
  }
  if (selected == 0 || (strictGroupReply && GroupReplyOutOfStep(client))) {
    why = GroupFailureText(client, group, waitSeconds);
    DropReplies(client, headersOnly, sentBefore);
    return RunFailed;
  }
  if (spool != nullptr) {
    Outcome begun = spool->BeginGroup(group);
    if (!begun.Ok()) {
      LogMessage(OpenOutputFailedText);
      why = begun.failure;
      DropReplies(client, headersOnly, sentBefore);
      return RunFailed;
    }
  }
  // An output that APPEND or STATE keeps is left alone by an empty group;
  // a spool still lists it.
  if (!ChooseFirstArticle(args, client) &&
      (args[AppendSlot] != 0 || state != nullptr)) {
    DropReplies(client, headersOnly, sentBefore);
    return EndSpoolGroup(client.lastArticle, why);
  }
  if (state != nullptr &&
      !StartBehindMark(*state, client, group.c_str(), args[CountSlot] != 0)) {
    DropReplies(client, headersOnly, sentBefore);
    return EndSpoolGroup(client.lastArticle, why);
  }
  if (!OpenOutput(path, why)) {
    DropReplies(client, headersOnly, sentBefore);
    return RunFailed;
  }
  ArticleOutput& output = Output();
  bool shown = ErrorsGoToTerminal() && args[QuietSlot] == 0;
  Progress progress(shown, label, ArticlesToFetch(client));
  Lookahead ahead = Ahead(after);
  for (const SentAhead& sent : sentAhead) {
    ahead.underWay += 1 + sent.requests.size();
  }
  ahead.closed = !sentAhead.empty();
  FetchReport report =
      FetchArticles(client, article, header, headersOnly, PipelineDepth(args),
                    output, progress, ahead, sentBefore);
  for (SentAhead& sent : report.ahead) {
    // The rest of the last group sent ahead, asked for behind its start.
    if (!sentAhead.empty() && sentAhead.back().group == sent.group) {
      SentAhead& resumed = sentAhead.back();
      resumed.requests.insert(resumed.requests.end(), sent.requests.begin(),
                              sent.requests.end());
      resumed.unsent = sent.unsent;
      continue;
    }
    sentAhead.push_back(std::move(sent));
  }
  progress.Finish();
  if (std::string asked = LoginAskedWarning(client, report); !asked.empty()) {
    Complain(asked);
  }
  int status = RunSucceeded;
  std::string_view named = strictGroupReply ? group : std::string_view{};
  why = FetchFailureText(client, report, waitSeconds, named);
  if (client.connectionLost || report.failed > 0) status = RunFailed;
  if (more) {
    KeepToLastNamed(report);
  } else if (QuitFindsStray(client, report)) {
    why = FetchFailureText(client, report, waitSeconds, named);
    status = RunFailed;
  }
  // The state counts the articles only once they are on the disk.
  const bool sync = state != nullptr;
  // The fetch stopped at a write that failed, perhaps with replies still
  // on their way: no other group can follow in this session.
  if (output.Failed()) stopped = true;
  bool ends = perGroup || !more || Stopped() || !output.Checkpoint(sync);
  if (ends) {
    Outcome closed = output.Close(sync);
    // The groups after it would replace what it holds.
    if (!perGroup) {
      sharedOpen = false;
      stopped = stopped || more;
    }
    if (!closed.Ok()) {
      LogMessage(WriteOutputFailedText);
      why = closed.failure;
      status = RunFailed;
      stopped = stopped || !perGroup;
    }
  }
  // The overview and active line name the articles before the state
  // counts them: a run killed in between, or one whose overview could not
  // be written, leaves files that the next one takes up, with their lines,
  // without fetching them again.
  const bool spoolTrue =
      EndSpoolGroup(report.anyDone ? report.lastDone : 0, why) == RunSucceeded;
  if (!spoolTrue) status = RunFailed;
  if (spoolTrue && state != nullptr &&
      !SaveMark(*state, client, group.c_str(), args[AppendSlot] != 0, report,
                output, Pending(), why)) {
    status = RunFailed;
    stopped = stopped || !perGroup;
  }
  if (!ends) output.NextGroup();
  return status;
}

int GroupFetch::Finish(std::string& why) {
  if (!sharedOpen) return RunSucceeded;
  sharedOpen = false;
  Outcome closed = shared.Close(state != nullptr);
  if (closed.Ok()) return RunSucceeded;
  LogMessage(WriteOutputFailedText);
  why = closed.failure;
  return RunFailed;
}
