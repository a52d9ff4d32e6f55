#include "cli/DownloadRun.h"

#include <cstdint>
#include <iostream>

#include "article/Article.h"
#include "article/ArticleHeader.h"
#include "cli/CommandArguments.h"
#include "cli/OutputFile.h"
#include "log/Log.h"
#include "nntp/NntpClient.h"

namespace {

constexpr char ArgumentTemplate[] =
    "OUTPUTFILE/A,NEWSGROUP/A,NEWSSERVER/A,USERNAME/K,PASSWORD/K,"
    "PORTNR=PortNumber/K/N,COUNTMSG/K/N,ONLYHEADERS/S";

enum ArgumentSlot {
  OutputFileSlot,
  NewsgroupSlot,
  NewsServerSlot,
  UserNameSlot,
  PasswordSlot,
  PortSlot,
  CountSlot,
  OnlyHeadersSlot,
  SlotCount
};

constexpr int32_t DefaultPort = 119;

const char* Text(const IPTR* args, ArgumentSlot slot) {
  return reinterpret_cast<const char*>(args[slot]);
}

const LONG* Number(const IPTR* args, ArgumentSlot slot) {
  return reinterpret_cast<const LONG*>(args[slot]);
}

void CopySettings(const IPTR* args, NntpClient& client) {
  client.server = Text(args, NewsServerSlot);
  client.port = DefaultPort;
  client.useAuth = 0;
  if (args[PortSlot] != 0) client.port = *Number(args, PortSlot);
  if (args[UserNameSlot] != 0) {
    client.user = Text(args, UserNameSlot);
    client.useAuth = 1;
    if (args[PasswordSlot] != 0) client.password = Text(args, PasswordSlot);
  }
}

// The first article to fetch: COUNTMSG places before the last, at most the
// group's count. Without COUNTMSG the range that Group chose stays.
void ChooseFirstArticle(const IPTR* args, NntpClient& client) {
  if (args[CountSlot] == 0) return;
  auto back = static_cast<uint64_t>(static_cast<int64_t>(*Number(args, CountSlot)));
  if (back > client.articleCount) back = client.articleCount;
  client.currentArticle = client.lastArticle - back;
}

// Fetches currentArticle through lastArticle into `output`, one article held
// at a time.
template <typename Block, typename Fetch>
void FetchEach(NntpClient& client, Block& block, Fetch fetch, std::ostream& output) {
  while (client.currentArticle <= client.lastArticle) {
    block = fetch();
    block.Write(output);
    // The last number may be the largest there is.
    if (client.currentArticle == client.lastArticle) break;
    ++client.currentArticle;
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
  if (args[OnlyHeadersSlot] != 0) {
    FetchEach(client, header, [&client] { return client.GetHeader(); }, output.Stream());
  } else {
    FetchEach(client, article, [&client] { return client.GetArticle(nullptr); },
              output.Stream());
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
  CopySettings(args, client);
  if (client.Connect() == 0) {
    LogMessage("blad przy po\xb3\xb1" "czeniu\a\n");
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
