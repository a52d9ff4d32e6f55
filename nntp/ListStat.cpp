// Dumping the group list and an article probe into files.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "log/Log.h"
#include "nntp/ArticleRange.h"
#include "nntp/Buffers.h"
#include "nntp/DotMarkScanner.h"
#include "nntp/NntpClient.h"

namespace {

constexpr char StatDumpName[] = "Vemb2.txt";
// A connection that has closed answers every receive at once with nothing;
// this many such answers in a row end the list.
constexpr int EmptyReceivesToGiveUp = 6;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using DumpFile = std::unique_ptr<std::FILE, FileCloser>;

// Created when missing, emptied when present; null when it cannot be opened.
DumpFile OpenDump(const char* name) {
  return DumpFile(name != nullptr ? std::fopen(name, "w+") : nullptr);
}

void Dump(std::FILE* file, std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), file);
}

}  // namespace

int32_t NntpClient::StatArticle() {
  DumpFile file = OpenDump(StatDumpName);
  if (!file) {
    LogMessage("fail dump file");
    return 0;
  }
  if (!InGroupRange(currentArticle, firstArticle, lastArticle)) {
    LogMessage("no LHave");
    return 0;
  }
  SendCommand("STAT " + std::to_string(currentArticle) + "\r\n");
  int32_t length = ReceiveStatusLine(StatusReceiveLimit);
  if (length < 0) {
    LogMessage("fail stat");
    return 0;
  }
  // Found or not, the reply is recorded as it came.
  Dump(file.get(), std::string_view(replyBuffer, static_cast<size_t>(length)));
  return 1;
}

int32_t NntpClient::ListGroups(const char* fileName) {
  DumpFile file = OpenDump(fileName);
  if (!file) {
    LogMessage("fail dump file");
    return 0;
  }
  SendCommand("LIST\r\n");
  int32_t length = ReceiveStatusLine(StatusReceiveLimit);
  if (length < 0 || replyBuffer[0] != '2') return 0;
  Dump(file.get(), std::string_view(replyBuffer, static_cast<size_t>(length)));

  // The status line ended with its line end, so the list may end at once
  // with a "." line, even in the block that carried the status line. The
  // scanner keeps what it has matched of a mark cut between blocks, so the
  // carry bytes at the start of listBuffer stay unused.
  DotMarkScanner scanner(/*atLineStart=*/true);
  char* blockArea = listBuffer + ListCarrySize;
  int emptyReceives = 0;
  while (!scanner.Found()) {
    int32_t received = ReceiveData(blockArea, ListReceiveLimit);
    if (received <= 0) {
      if (++emptyReceives == EmptyReceivesToGiveUp) return 0;
      continue;
    }
    emptyReceives = 0;
    std::string_view block(blockArea, static_cast<size_t>(received));
    size_t end = scanner.Scan(block);
    if (end == std::string_view::npos) end = block.size();
    Dump(file.get(), block.substr(0, end));
    if (scanner.Found()) EndReply(block.substr(end));
  }
  return 1;
}
