#include "cli/DownloadRun.h"

#include <iostream>
#include <string>

#include "article/Article.h"
#include "article/ArticleHeader.h"
#include "cli/ArgumentTemplate.h"
#include "cli/CommandArguments.h"
#include "cli/FailureText.h"
#include "cli/FetchLoop.h"
#include "cli/OutOfMemory.h"
#include "cli/OutputFile.h"
#include "cli/Progress.h"
#include "cli/RunMessages.h"
#include "cli/RunSettings.h"
#include "cli/Usage.h"
#include "log/Log.h"
#include "log/LogPlace.h"
#include "log/ServerText.h"
#include "nntp/NntpClient.h"
#include "platform/Break.h"
#include "platform/Secret.h"
#include "platform/Terminal.h"

namespace {

// A run that a signal stopped ends with 128 plus the signal's number.
constexpr int SignalStatusBase = 128;
constexpr char TerminalPrefix[] = "ngfetch: ";

// Says on standard error, in one line, why the run failed.
void Complain(const std::string& why) {
  WriteToErrors(TerminalPrefix + why + "\n");
}

// Login, group, output file and the fetch loop, on an open connection. A
// failure is logged, and its account left in `why`.
int Fetch(IPTR* args, NntpClient& client, Article& article,
          ArticleHeader& header, OutputFile& output, std::string& why) {
  const long waitSeconds = WaitSeconds(args);
  int32_t loggedIn = client.Login();
  ForgetPassword(args, client);
  if (loggedIn == 0) {
    LogMessage(LoginFailedText);
    why = LoginFailureText(client, waitSeconds);
    return RunFailed;
  }
  const char* group = TextOf(args, NewsgroupSlot);
  if (client.Group(group) == 0) {
    why = GroupFailureText(client, group, waitSeconds);
    return RunFailed;
  }
  ChooseFirstArticle(args, client);
  const char* path = TextOf(args, OutputFileSlot);
  if (!output.Open(path)) {
    LogMessage(OpenOutputFailedText);
    why = OutputFailureText(path, output.Error());
    return RunFailed;
  }
  bool shown = ErrorsGoToTerminal() && args[QuietSlot] == 0;
  uint64_t first = client.currentArticle;
  uint64_t total =
      first <= client.lastArticle ? client.lastArticle - first + 1 : 0;
  Progress progress(shown, group, total);
  FetchReport report =
      FetchArticles(client, article, header, args[OnlyHeadersSlot] != 0,
                    PipelineDepth(args), output, progress);
  progress.Finish();
  int status = RunSucceeded;
  why = FetchFailureText(client, report, waitSeconds);
  if (client.connectionLost || report.failed > 0) status = RunFailed;
  if (!output.Close()) {
    LogMessage(WriteOutputFailedText);
    why = OutputFailureText(path, output.Error());
    status = RunFailed;
  }
  return status;
}

int RunOnce(NntpClient& client, Article& article, ArticleHeader& header,
            OutputFile& output, IPTR* args, CommandArguments& arguments,
            std::string& why) {
  const bool refused = arguments.Read(ArgumentTemplate, args);
  LogFilePath = ChooseLogFile(refused ? nullptr : TextOf(args, LogSlot));
  if (refused) {
    std::cout << "ups!\n" << std::flush;
    return LineRefused;
  }
  if (const char* reason = RefusedValue(args)) {
    std::cout << reason << "\nups!\n" << std::flush;
    return LineRefused;
  }
  if (args[PasswordSlot] != 0) {
    // The password is not left for other users to read in the process
    // list, nor in a core file.
    KeepSecretsOutOfCoreDumps();
    HideArgument(TextOf(args, PasswordSlot));
  }
  if (!CopySettings(args, client)) {
    LogMessage(ReadPasswordFailedText);
    why = "PASSWORD=- but standard input holds no password";
    return RunFailed;
  }
  HideInServerText(client.password);
  ConfigureConnection(args, client);
  if (client.Connect() == 0) {
    ForgetPassword(args, client);
    LogMessage(ConnectFailedText);
    why = ConnectFailureText(client, WaitSeconds(args));
    return RunFailed;
  }
  int status = Fetch(args, client, article, header, output, why);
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
  OutputFile output;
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
    Complain("try 'ngfetch --help'");
  } else if (status == RunFailed) {
    Complain(why.empty() ? "the run failed; see the log" : why);
  }
  return status;
}
