#include "nntp/ReplyLines.h"

#include <string_view>

#include "nntp/Buffers.h"
#include "nntp/DotMarkScanner.h"

ReplyEnd ReadReplyLines(NntpClient& client, size_t limit,
                        std::vector<std::string>& lines) {
  lines.clear();
  // The status line ended with its line end, so the data may end at once.
  std::string text;
  bool cut = false;
  DotMarkScanner scanner(/*atLineStart=*/true);
  while (!scanner.Found()) {
    int32_t received = client.ReceiveData(replyBuffer, DataReceiveLimit);
    if (received <= 0) return ReplyEnd::Lost;
    std::string_view block(replyBuffer, static_cast<size_t>(received));
    size_t end = scanner.Scan(block);
    std::string_view mine =
        end == std::string_view::npos ? block : block.substr(0, end);
    if (text.size() < limit) {
      text.append(mine);
    } else {
      cut = true;
    }
    if (end != std::string_view::npos) client.EndReply(block.substr(end));
  }
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) break;
    std::string_view line(text.data() + at, end - at);
    at = end + 2;
    // The scanner stopped at the first "." line, so this one is the end.
    if (line == ".") return cut ? ReplyEnd::Cut : ReplyEnd::Whole;
    if (line.starts_with("..")) line.remove_prefix(1);
    lines.emplace_back(line);
  }
  return ReplyEnd::Cut;
}
