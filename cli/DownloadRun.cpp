#include "cli/DownloadRun.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iostream>
#include <string>
#include <string_view>

#include "article/Article.h"
#include "article/ArticleHeader.h"
#include "cli/ArgumentTemplate.h"
#include "cli/CommandArguments.h"
#include "cli/OutputFile.h"
#include "log/Log.h"
#include "nntp/NntpClient.h"

namespace {

constexpr int32_t DefaultPort = 119;
constexpr int32_t DefaultTlsPort = 563;  // news over TLS
constexpr LONG DefaultWaitSeconds = 120;
// PASSWORD=- reads the password from standard input.
constexpr char PasswordFromInput[] = "-";
// Requests in flight at once: one by default, at most this many.
constexpr LONG MaxPipeline = 1024;

const char* Text(const IPTR* args, ArgumentSlot slot) {
  return reinterpret_cast<const char*>(args[slot]);
}

const LONG* Number(const IPTR* args, ArgumentSlot slot) {
  return reinterpret_cast<const LONG*>(args[slot]);
}

// The password as given, or its first line of standard input for "-".
std::string Password(const char* given) {
  if (std::string_view(given) != PasswordFromInput) return given;
  std::string line;
  std::getline(std::cin, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void CopySettings(const IPTR* args, NntpClient& client) {
  client.server = Text(args, NewsServerSlot);
  client.port = args[TlsSlot] != 0 ? DefaultTlsPort : DefaultPort;
  client.useAuth = 0;
  if (args[PortSlot] != 0) client.port = *Number(args, PortSlot);
  if (args[UserNameSlot] != 0) {
    client.user = Text(args, UserNameSlot);
    client.useAuth = 1;
    if (args[PasswordSlot] != 0)
      client.password = Password(Text(args, PasswordSlot));
  }
}

// How long the connection may wait, and TLS, are settings of the socket
// library.
void ConfigureConnection(const IPTR* args, NntpClient& client) {
  LONG waitSeconds =
      args[TimeoutSlot] != 0 ? *Number(args, TimeoutSlot) : DefaultWaitSeconds;
  TagItem tags[] = {
      {SBTC_WAIT_SECONDS, static_cast<IPTR>(std::max<LONG>(waitSeconds, 0))},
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

// Fetches currentArticle through lastArticle into `output`, up to `depth`
// requests ahead of the replies. Replies are read and written strictly in
// order, one article held at a time.
template <typename Block>
void FetchEach(NntpClient& client, Block& block,
               int32_t (NntpClient::*request)(),
               Block (NntpClient::*read)(int32_t), size_t depth,
               std::ostream& output) {
  struct InFlight {
    uint64_t number;
    int32_t sent;
  };
  std::deque<InFlight> inFlight;
  const uint64_t last = client.lastArticle;
  uint64_t next = client.currentArticle;
  bool more = next <= last;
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
    block.Write(output);
  }
}

// Login, group, output file and the fetch loop, on an open connection.
int Fetch(const IPTR* args, NntpClient& client, Article& article,
          ArticleHeader& header, OutputFile& output) {
  if (client.Login() == 0) {
    LogMessage("blad przy logowaniu");
    return RunFailed;
  }
  if (client.Group(Text(args, NewsgroupSlot)) == 0) return RunFailed;
  ChooseFirstArticle(args, client);
  if (!output.Open(Text(args, OutputFileSlot))) {
    LogMessage("fail open output");
    return RunFailed;
  }
  size_t depth = PipelineDepth(args);
  if (args[OnlyHeadersSlot] != 0) {
    FetchEach(client, header, &NntpClient::RequestHeader,
              &NntpClient::ReadHeader, depth, output.Stream());
  } else {
    FetchEach(client, article, &NntpClient::RequestArticle,
              &NntpClient::ReadArticle, depth, output.Stream());
  }
  int status = client.connectionLost ? RunFailed : RunSucceeded;
  if (!output.Close()) {
    LogMessage("fail write output");
    status = RunFailed;
  }
  return status;
}

int RunOnce(NntpClient& client, Article& article, ArticleHeader& header,
            OutputFile& output, IPTR* args, CommandArguments& arguments) {
  if (arguments.Read(ArgumentTemplate, args)) {
    std::cout << "ups!\n" << std::flush;
    return LineRefused;
  }
  // The password is not left for other users to read in the process list.
  if (args[PasswordSlot] != 0) HideArgument(Text(args, PasswordSlot));
  CopySettings(args, client);
  ConfigureConnection(args, client);
  if (client.Connect() == 0) {
    LogMessage(
        "blad przy po\xb3\xb1"
        "czeniu\a\n");
    return RunFailed;
  }
  int status = Fetch(args, client, article, header, output);
  client.socketBase->shutdown(client.sock, BSD_SHUT_RDWR);
  client.socketBase->CloseSocket(client.sock);
  LogMessage("CLOSE");
  return status;
}

}  // namespace

int DownloadRun() {
  NntpClient client;
  Article article;
  ArticleHeader header;
  OutputFile output;
  IPTR args[SlotCount] = {};
  CommandArguments arguments;
  int status = RunOnce(client, article, header, output, args, arguments);
  LogMessage("KONIEC");
  return status;
}
