// Lists the newsgroups of a news server through the ngfetch library:
//   ListGroups HOST PORT [FILE]
// The server's LIST reply, as it came (CR LF lines, the status line and the
// final "." line included), goes into FILE, or to standard output without
// one; with FILE the group names are then printed, one a line.
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "log/Log.h"
#include "nntp/NntpClient.h"
#include "platform/BsdSocket.h"

namespace {

constexpr int32_t WaitSeconds = 30;

bool ParsePort(std::string_view text, int32_t& port) {
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), port);
  return error == std::errc() && end == text.data() + text.size() && port > 0 &&
         port <= 65535;
}

// A LIST line is "group last first posting"; the list ends at ".".
void PrintGroupNames(const char* fileName) {
  std::ifstream list(fileName, std::ios::binary);
  std::string line;
  std::getline(list, line);  // the status line
  while (std::getline(list, line) && line != ".\r") {
    std::cout << line.substr(0, line.find(' ')) << '\n';
  }
}

// Says on standard error what failed, and why when the library logged it.
int Fail(std::string_view what) {
  std::cerr << "ListGroups: " << what;
  if (!LastMessage.empty()) std::cerr << ": " << LastMessage;
  std::cerr << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t port = 0;
  if (argc < 3 || argc > 4 || !ParsePort(argv[2], port)) {
    std::cerr << "usage: ListGroups HOST PORT [FILE]\n";
    return 2;
  }
  // No log file: Fail tells the library's last log text instead.
  LogFilePath.clear();

  NntpClient client;
  client.server = argv[1];
  client.port = port;
  client.replyTimeout = WaitSeconds;
  const TagItem tags[] = {{SBTC_WAIT_SECONDS, WaitSeconds}, {TAG_DONE, 0}};
  client.tagListForwarder.SocketBaseTags(tags);
  if (client.Connect() == 0) return Fail("no connection");
  const char* fileName = argc == 4 ? argv[3] : "/dev/stdout";
  int32_t listed = client.ListGroups(fileName);
  client.socketBase->shutdown(client.sock, BSD_SHUT_RDWR);
  client.socketBase->CloseSocket(client.sock);
  if (listed == 0) return Fail("no list");
  if (argc == 4) PrintGroupNames(argv[3]);
  return 0;
}
