#include "cli/DownloadRun.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "article/Article.h"
#include "article/ArticleHeader.h"
#include "cli/ArgumentTemplate.h"
#include "cli/CommandArguments.h"
#include "cli/FailureText.h"
#include "cli/FetchLoop.h"
#include "cli/FileClash.h"
#include "cli/OutOfMemory.h"
#include "cli/Progress.h"
#include "cli/RefusalText.h"
#include "cli/RunMessages.h"
#include "cli/RunSettings.h"
#include "cli/Usage.h"
#include "log/Log.h"
#include "log/LogPlace.h"
#include "log/ServerText.h"
#include "nntp/NntpClient.h"
#include "output/ArticleOutput.h"
#include "output/PendingOutput.h"
#include "platform/Break.h"
#include "platform/Secret.h"
#include "platform/Terminal.h"
#include "state/StateFile.h"

namespace {

// A run that a signal stopped ends with 128 plus the signal's number.
constexpr int SignalStatusBase = 128;
constexpr char TerminalPrefix[] = "ngfetch: ";

// Says on standard error, in one line, why the run failed or what it set aside.
void Complain(const std::string& why) {
  WriteToErrors(TerminalPrefix + why + "\n");
}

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

// Records in the state how far the run got, once the output holds it:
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

// Login, group, output and the fetch loop, on an open connection. A
// failure is logged, and its account left in `why`.
int Fetch(IPTR* args, NntpClient& client, Article& article,
          ArticleHeader& header, ArticleOutput& output, StateFile* state,
          std::string& why) {
  const long waitSeconds = WaitSeconds(args);
  const bool passwordGiven = client.useAuth == 0 || !client.password.empty();
  int32_t loggedIn = client.Login();
  ForgetPassword(args, client);
  if (loggedIn == 0) {
    LogMessage(LoginFailedText);
    why = LoginFailureText(client, waitSeconds, passwordGiven);
    return RunFailed;
  }
  // A server that does not offer or refuses compression is read plainly.
  if (args[CompressSlot] != 0) client.Compress();
  const char* group = TextOf(args, NewsgroupSlot);
  if (client.Group(group) == 0) {
    why = GroupFailureText(client, group, waitSeconds);
    return RunFailed;
  }
  // An output that APPEND or STATE keeps is left alone by an empty group.
  if (!ChooseFirstArticle(args, client) &&
      (args[AppendSlot] != 0 || state != nullptr)) {
    return RunSucceeded;
  }
  if (state != nullptr &&
      !StartBehindMark(*state, client, group, args[CountSlot] != 0)) {
    return RunSucceeded;
  }
  const char* path = TextOf(args, OutputFileSlot);
  const bool append = args[AppendSlot] != 0;
  // Held until the run ends: no other run writes the file meanwhile.
  PendingOutput pending;
  if (path != StandardOutputPath && FormOf(args) != OutputForm::Files) {
    Outcome begun =
        pending.Begin(state, path, append, static_cast<unsigned>(waitSeconds));
    if (!begun.Ok()) {
      LogMessage(state != nullptr ? StateFailedText : OpenOutputFailedText);
      why = begun.failure;
      return RunFailed;
    }
  }
  output.WaitAtMost(waitSeconds);
  Outcome opened = output.Open(path, FormOf(args), append, std::time(nullptr));
  if (!opened.Ok()) {
    LogMessage(OpenOutputFailedText);
    why = opened.failure;
    return RunFailed;
  }
  bool shown = ErrorsGoToTerminal() && args[QuietSlot] == 0;
  Progress progress(shown, group, ArticlesToFetch(client));
  FetchReport report =
      FetchArticles(client, article, header, args[OnlyHeadersSlot] != 0,
                    PipelineDepth(args), output, progress);
  progress.Finish();
  if (std::string asked = LoginAskedWarning(client, report); !asked.empty()) {
    Complain(asked);
  }
  int status = RunSucceeded;
  why = FetchFailureText(client, report, waitSeconds);
  if (client.connectionLost || report.failed > 0) status = RunFailed;
  if (QuitFindsStray(client, report)) {
    why = FetchFailureText(client, report, waitSeconds);
    status = RunFailed;
  }
  // The state counts the articles only once they are on the disk.
  Outcome closed = output.Close(/*sync=*/state != nullptr);
  if (!closed.Ok()) {
    LogMessage(WriteOutputFailedText);
    why = closed.failure;
    status = RunFailed;
  }
  if (state != nullptr &&
      !SaveMark(*state, client, group, append, report, output, pending, why)) {
    status = RunFailed;
  }
  return status;
}

int RunOnce(NntpClient& client, Article& article, ArticleHeader& header,
            ArticleOutput& output, IPTR* args, CommandArguments& arguments,
            std::string& why) {
  // NNTPSERVER, which newsreaders read, names the server the line leaves out.
  const bool refused = arguments.Read(ArgumentTemplate, args, "NEWSSERVER",
                                      std::getenv("NNTPSERVER"));
  LogFilePath = ChooseLogFile(refused ? nullptr : TextOf(args, LogSlot));
  if (refused) {
    std::cout << "ups!\n" << std::flush;
    why = RefusedLineText(LastArgFault(), IoErr());
    return LineRefused;
  }
  if (const char* reason = RefusedValue(args)) {
    std::cout << reason << "\nups!\n" << std::flush;
    why = RefusedValueText(args, reason);
    return LineRefused;
  }
  if (FileClash clash = FindFileClash(args, LogFilePath); clash.found) {
    // Not even the end of the run is logged into the output or the state.
    if (clash.logInvolved) LogFilePath.clear();
    std::cout << FileClashRefusal << "\nups!\n" << std::flush;
    why = clash.text;
    return LineRefused;
  }
  if (args[PasswordSlot] != 0) {
    // The password is not left for other users to read in the process
    // list, nor in a core file.
    KeepSecretsOutOfCoreDumps();
    HideArgument(TextOf(args, PasswordSlot));
  }
  if (std::string unreadable = UnreadableCaFile(args); !unreadable.empty()) {
    ForgetPassword(args, client);
    LogMessage(CaFileFailedText);
    why = std::move(unreadable);
    return RunFailed;
  }
  Credentials credentials = CopySettings(args, client);
  if (credentials == Credentials::NoPassword) {
    LogMessage(ReadPasswordFailedText);
    why = std::move(client.password);
    client.password.clear();
    return RunFailed;
  }
  if (credentials == Credentials::NetrcRefused) {
    LogMessage(NetrcFailedText);
    why = std::move(client.password);
    client.password.clear();
    return RunFailed;
  }
  if (credentials == Credentials::FromNetrc) KeepSecretsOutOfCoreDumps();
  HideInServerText(client.password);
  // Another run with the same state file is waited for before anything is
  // sent; a state that cannot be read ends the run there.
  StateFile state;
  if (args[StateSlot] != 0) {
    Outcome opened = state.Open(TextOf(args, StateSlot),
                                static_cast<unsigned>(WaitSeconds(args)));
    if (!opened.Ok()) {
      ForgetPassword(args, client);
      LogMessage(StateFailedText);
      why = opened.failure;
      return RunFailed;
    }
    AdoptCommitted(state);
  }
  ConfigureConnection(args, client);
  if (client.Connect() == 0) {
    ForgetPassword(args, client);
    LogMessage(ConnectFailedText);
    why = ConnectFailureText(client, WaitSeconds(args), args[TlsSlot] != 0);
    return RunFailed;
  }
  int status;
  // Nothing of the login goes out before TLS is up.
  if (args[StartTlsSlot] != 0 && client.StartTls() == 0) {
    ForgetPassword(args, client);
    LogMessage(ConnectFailedText);
    why = ConnectFailureText(client, WaitSeconds(args), args[TlsSlot] != 0);
    status = RunFailed;
  } else {
    status = Fetch(args, client, article, header, output,
                   args[StateSlot] != 0 ? &state : nullptr, why);
  }
  client.Quit();
  client.socketBase->shutdown(client.sock, BSD_SHUT_RDWR);
  client.socketBase->CloseSocket(client.sock);
  LogMessage(ClosedText);
  return status;
}

}  // namespace

int DownloadRun() {
  CatchBreakSignals();
  // Asking for help or the version is no run: nothing is logged.
  if (ArgumentGiven("-h") || ArgumentGiven("--help")) {
    std::cout << HelpText() << std::flush;
    return RunSucceeded;
  }
  if (ArgumentGiven("-V") || ArgumentGiven("--version")) {
    std::cout << VersionText() << std::flush;
    return RunSucceeded;
  }
  NntpClient client;
  Article article;
  ArticleHeader header;
  ArticleOutput output;
  IPTR args[SlotCount] = {};
  CommandArguments arguments;
  EndRunWhenMemoryRunsOut(&output);
  std::string why;
  int status = RunOnce(client, article, header, output, args, arguments, why);
  LogMessage(EndText);
  EndRunWhenMemoryRunsOut(nullptr);
  if (int signal = BreakSignal(); signal != 0) {
    status = SignalStatusBase + signal;
  } else if (status == LineRefused) {
    if (!why.empty()) Complain(why);
    Complain("try 'ngfetch --help'");
  } else if (status == RunFailed) {
    Complain(why.empty() ? "the run failed; see the log" : why);
  }
  return status;
}
