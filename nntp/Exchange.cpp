// Sending a command and reading its status line and data.
#include <algorithm>
#include <cstring>

#include "nntp/Buffers.h"
#include "nntp/NntpClient.h"

void NntpClient::SendCommand(std::string_view command) {
  // A connection that has ended takes no more commands.
  if (connectionLost) return;
  // Bytes left over when no reply is awaited belong to no reply: a new
  // command starts on a clean slate.
  if (repliesAwaited == 0) unread.clear();
  ++repliesAwaited;
  socketBase->send(sock, command.data(), static_cast<LONG>(command.size()), 0);
}

void NntpClient::SendText(std::string_view text) {
  if (connectionLost) return;
  socketBase->send(sock, text.data(), static_cast<LONG>(text.size()), 0);
}

void NntpClient::EndReply(std::string_view rest) {
  if (repliesAwaited > 0) unread.insert(0, rest);
}

int32_t NntpClient::ReceiveStatusLine(int32_t limit) {
  // Once the server has gone, every further reply is a failed receive, the
  // same whether or not its reset has arrived yet.
  if (connectionLost && unread.empty()) return -1;
  if (repliesAwaited > 0) --repliesAwaited;
  std::string line;
  // A CR at the end of one block may pair with an LF at the start of the next.
  bool lastWasCr = false;
  for (;;) {
    if (unread.empty()) {
      int32_t received =
          socketBase->recv(sock, replyBuffer, StatusReceiveLimit, 0);
      if (received < 0) {
        connectionLost = true;
        return -1;
      }
      // A line the end of the connection cut short is no reply at all.
      if (received == 0) {
        connectionLost = true;
        return -1;
      }
      unread.assign(replyBuffer, static_cast<size_t>(received));
    }
    size_t end = std::string::npos;
    if (lastWasCr && unread[0] == '\n') {
      end = 1;
    } else if (size_t crlf = unread.find("\r\n"); crlf != std::string::npos) {
      end = crlf + 2;
    }
    size_t taken = end == std::string::npos ? unread.size() : end;
    size_t room = static_cast<size_t>(limit) - line.size();
    // Past the limit the rest of the line is read and dropped.
    line.append(unread, 0, std::min(taken, room));
    lastWasCr = unread[taken - 1] == '\r';
    unread.erase(0, taken);
    if (end != std::string::npos) break;
  }
  std::memcpy(replyBuffer, line.data(), line.size());
  replyBuffer[line.size()] = '\0';
  return static_cast<int32_t>(line.size());
}

int32_t NntpClient::ReceiveData(char* buffer, int32_t limit) {
  if (!unread.empty()) {
    size_t count = std::min(unread.size(), static_cast<size_t>(limit));
    std::memcpy(buffer, unread.data(), count);
    unread.erase(0, count);
    return static_cast<int32_t>(count);
  }
  if (connectionLost) return 0;
  int32_t received = socketBase->recv(sock, buffer, limit, 0);
  if (received <= 0) connectionLost = true;
  return received;
}
