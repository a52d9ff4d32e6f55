#include "cli/DownloadRun.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iostream>
#include <string>
#include <string_view>

#include "article/Article.h"
#include "article/ArticleHeader.h"
#include "cli/ArgumentTemplate.h"
#include "cli/CommandArguments.h"
#include "cli/OutOfMemory.h"
#include "cli/OutputFile.h"
#include "cli/RunMessages.h"
#include "log/Log.h"
#include "log/ServerText.h"
#include "nntp/NntpClient.h"
#include "platform/Break.h"
#include "platform/Secret.h"

namespace {

constexpr LONG DefaultWaitSeconds = 120;
constexpr LONG DefaultMaxSize = 64 * 1024 * 1024;
// PASSWORD=- reads the password from standard input.
constexpr char PasswordFromInput[] = "-";
// Requests in flight at once: one by default, at most this many.
constexpr LONG MaxPipeline = 1024;
// A run that a signal stopped ends with 128 plus the signal's number.
constexpr int SignalStatusBase = 128;

const char* Text(const IPTR* args, ArgumentSlot slot) {
  return reinterpret_cast<const char*>(args[slot]);
}

const LONG* Number(const IPTR* args, ArgumentSlot slot) {
  return reinterpret_cast<const LONG*>(args[slot]);
}

LONG NumberOr(const IPTR* args, ArgumentSlot slot, LONG absent) {
  return args[slot] != 0 ? *Number(args, slot) : absent;
}

// What the template cannot say about the values: the English reason for
// refusing the line, or null.
const char* RefusedValue(const IPTR* args) {
  if (NumberOr(args, TimeoutSlot, 0) < 0) return "TIMEOUT must not be negative";
  if (NumberOr(args, MaxSizeSlot, 0) < 0) return "MAXSIZE must not be negative";
  return nullptr;
}

bool PasswordFromStandardInput(const IPTR* args) {
  return args[UserNameSlot] != 0 && args[PasswordSlot] != 0 &&
         std::string_view(Text(args, PasswordSlot)) == PasswordFromInput;
}

// False when the password was to come from standard input and none came.
bool CopySettings(const IPTR* args, NntpClient& client) {
  client.server = Text(args, NewsServerSlot);
  client.port = args[TlsSlot] != 0 ? NntpsPort : NntpPort;
  client.useAuth = 0;
  if (args[PortSlot] != 0) client.port = *Number(args, PortSlot);
  if (args[UserNameSlot] != 0) {
    client.user = Text(args, UserNameSlot);
    client.useAuth = 1;
    if (PasswordFromStandardInput(args)) {
      if (!ReadSecretLine(client.password)) return false;
    } else if (args[PasswordSlot] != 0) {
      client.password = Text(args, PasswordSlot);
    }
  }
  client.replyTimeout = NumberOr(args, TimeoutSlot, DefaultWaitSeconds);
  client.maxSize =
      static_cast<uint64_t>(NumberOr(args, MaxSizeSlot, DefaultMaxSize));
  return true;
}

// Once the login is over, no copy of the password is left in memory: the
// client's, and the parsed line's own.
void ForgetPassword(IPTR* args, NntpClient& client) {
  WipeSecret(client.password);
  if (args[PasswordSlot] != 0) {
    // The slot's text is the parser's own copy, alive until FreeArgs.
    char* text = const_cast<char*>(Text(args, PasswordSlot));
    WipeSecret(text, std::strlen(text));
  }
}

// How long the connection may wait, and TLS, are settings of the socket
// library.
void ConfigureConnection(const IPTR* args, NntpClient& client) {
  LONG waitSeconds = NumberOr(args, TimeoutSlot, DefaultWaitSeconds);
  TagItem tags[] = {
      {SBTC_WAIT_SECONDS, static_cast<IPTR>(waitSeconds)},
      {SBTC_TLS, args[TlsSlot] != 0 ? 1 : 0},
      {SBTC_TLS_CAFILE, args[CaFileSlot]},
      {SBTC_TLS_PEER_NAME, reinterpret_cast<IPTR>(client.server.c_str())},
      {TAG_DONE, 0},
  };
  client.tagListForwarder.SocketBaseTags(tags);
}

// The first article to fetch: COUNTMSG places before the last, at most the
// group's count. Without COUNTMSG the range that Group chose stays.
void ChooseFirstArticle(const IPTR* args, NntpClient& client) {
  if (args[CountSlot] == 0) return;
  auto back =
      static_cast<uint64_t>(static_cast<int64_t>(*Number(args, CountSlot)));
  if (back > client.articleCount) back = client.articleCount;
  client.currentArticle = client.lastArticle - back;
}

// How many requests may be sent ahead of their replies.
size_t PipelineDepth(const IPTR* args) {
  if (args[PipelineSlot] == 0) return 1;
  LONG depth = *Number(args, PipelineSlot);
  return static_cast<size_t>(std::clamp<LONG>(depth, 1, MaxPipeline));
}

// A reply read to its end that still gave no article fails the run.
bool ArticleFailed(FetchOutcome outcome) {
  return outcome == FetchOutcome::HeaderError ||
         outcome == FetchOutcome::TooLarge;
}

// Fetches currentArticle through lastArticle into `output`, up to `depth`
// requests ahead of the replies. Replies are read and written strictly in
// order, one article held at a time. The loop ends early when the
// connection is lost (the article it broke into is written as far as it
// got), when the output cannot be written, or on a break signal (the
// article it cut short is not written). False when an article failed.
template <typename Block>
bool FetchEach(NntpClient& client, Block& block,
               int32_t (NntpClient::*request)(),
               Block (NntpClient::*read)(int32_t), size_t depth,
               OutputFile& output) {
  struct InFlight {
    uint64_t number;
    int32_t sent;
  };
  std::deque<InFlight> inFlight;
  const uint64_t last = client.lastArticle;
  uint64_t next = client.currentArticle;
  bool more = next <= last;
  bool allTaken = true;
  while (more || !inFlight.empty()) {
    while (more && inFlight.size() < depth) {
      client.currentArticle = next;
      inFlight.push_back({next, (client.*request)()});
      // The last number may be the largest there is.
      if (next == last) {
        more = false;
      } else {
        ++next;
      }
    }
    client.currentArticle = inFlight.front().number;
    block = (client.*read)(inFlight.front().sent);
    inFlight.pop_front();
    if (client.lostBecause == ConnectionLoss::Interrupted) return false;
    block.Write(output.Stream());
    // The article is on its way to the file: its memory is not kept while
    // the next one arrives.
    block = Block{};
    if (ArticleFailed(client.lastFetch)) allTaken = false;
    if (client.connectionLost) return false;
    if (output.Failed() || BreakSignal() != 0) break;
  }
  return allTaken;
}

// Login, group, output file and the fetch loop, on an open connection.
int Fetch(IPTR* args, NntpClient& client, Article& article,
          ArticleHeader& header, OutputFile& output) {
  int32_t loggedIn = client.Login();
  ForgetPassword(args, client);
  if (loggedIn == 0) {
    LogMessage(LoginFailedText);
    return RunFailed;
  }
  if (client.Group(Text(args, NewsgroupSlot)) == 0) return RunFailed;
  ChooseFirstArticle(args, client);
  if (!output.Open(Text(args, OutputFileSlot))) {
    LogMessage(OpenOutputFailedText);
    return RunFailed;
  }
  size_t depth = PipelineDepth(args);
  bool allTaken = args[OnlyHeadersSlot] != 0
                      ? FetchEach(client, header, &NntpClient::RequestHeader,
                                  &NntpClient::ReadHeader, depth, output)
                      : FetchEach(client, article, &NntpClient::RequestArticle,
                                  &NntpClient::ReadArticle, depth, output);
  int status = allTaken && !client.connectionLost ? RunSucceeded : RunFailed;
  if (!output.Close()) {
    LogMessage(WriteOutputFailedText);
    status = RunFailed;
  }
  return status;
}

int RunOnce(NntpClient& client, Article& article, ArticleHeader& header,
            OutputFile& output, IPTR* args, CommandArguments& arguments) {
  const bool refused = arguments.Read(ArgumentTemplate, args);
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
    HideArgument(Text(args, PasswordSlot));
  }
  if (!CopySettings(args, client)) {
    LogMessage(ReadPasswordFailedText);
    return RunFailed;
  }
  HideInServerText(client.password);
  ConfigureConnection(args, client);
  if (client.Connect() == 0) {
    ForgetPassword(args, client);
    LogMessage(ConnectFailedText);
    return RunFailed;
  }
  int status = Fetch(args, client, article, header, output);
  client.socketBase->shutdown(client.sock, BSD_SHUT_RDWR);
  client.socketBase->CloseSocket(client.sock);
  LogMessage(ClosedText);
  return status;
}

}  // namespace

int DownloadRun() {
  CatchBreakSignals();
  NntpClient client;
  Article article;
  ArticleHeader header;
  OutputFile output;
  IPTR args[SlotCount] = {};
  CommandArguments arguments;
  EndRunWhenMemoryRunsOut(&output);
  int status = RunOnce(client, article, header, output, args, arguments);
  LogMessage(EndText);
  EndRunWhenMemoryRunsOut(nullptr);
  if (int signal = BreakSignal(); signal != 0)
    status = SignalStatusBase + signal;
  return status;
}
