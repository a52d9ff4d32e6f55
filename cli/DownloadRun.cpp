#include "cli/DownloadRun.h"

#include <cstdlib>
#include <iostream>
#include <string>

#include "article/Article.h"
#include "article/ArticleHeader.h"
#include "cli/ArgumentTemplate.h"
#include "cli/CommandArguments.h"
#include "cli/Complain.h"
#include "cli/FailureText.h"
#include "cli/FileClash.h"
#include "cli/OutOfMemory.h"
#include "cli/RefusalText.h"
#include "cli/RunGroups.h"
#include "cli/RunMessages.h"
#include "cli/RunSettings.h"
#include "cli/SpoolRun.h"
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

// Login, then the groups, on an open connection. A failure is logged, and
// its account left in `why`; `said` when it was said already.
int Fetch(IPTR* args, NntpClient& client, Article& article,
          ArticleHeader& header, ArticleOutput& output, StateFile* state,
          SpoolOutput* spool, std::string& why, bool& said) {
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
  // What was written offline goes out before the fetch.
  const bool posted = spool == nullptr || SendOutgoing(args, client, *spool);
  if (!posted && client.connectionLost) {
    said = true;
    return RunFailed;
  }
  int status =
      FetchGroups(args, client, article, header, output, state, spool, why,
                  said);
  if (posted) return status;
  said = true;
  return RunFailed;
}

int RunOnce(NntpClient& client, Article& article, ArticleHeader& header,
            ArticleOutput& output, IPTR* args, CommandArguments& arguments,
            std::string& why, bool& said) {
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
  if (std::string refusal = RefusedGroups(args); !refusal.empty()) {
    std::cout << refusal << "\nups!\n" << std::flush;
    why = std::move(refusal);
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
  // A spool is made ready, and its old articles expired, before the
  // state kept in it is read.
  SpoolOutput spool;
  const bool toSpool = FormOf(args) == OutputForm::Spool;
  if (toSpool && !PrepareSpool(args, spool, why)) {
    ForgetPassword(args, client);
    return RunFailed;
  }
  StateFile state;
  const std::string statePath = StatePathOf(args);
  if (!statePath.empty()) {
    Outcome opened =
        state.Open(statePath, static_cast<unsigned>(WaitSeconds(args)));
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
                   statePath.empty() ? nullptr : &state,
                   toSpool ? &spool : nullptr, why, said);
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
  bool said = false;
  int status =
      RunOnce(client, article, header, output, args, arguments, why, said);
  LogMessage(EndText);
  EndRunWhenMemoryRunsOut(nullptr);
  if (int signal = BreakSignal(); signal != 0) {
    status = SignalStatusBase + signal;
  } else if (status == LineRefused) {
    if (!why.empty()) Complain(why);
    Complain("try 'ngfetch --help'");
  } else if (status == RunFailed && !(said && why.empty())) {
    Complain(why.empty() ? "the run failed; see the log" : why);
  }
  return status;
}
