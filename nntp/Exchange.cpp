// Sending a command and reading its status line and data.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "log/Log.h"
#include "log/ServerText.h"
#include "nntp/Buffers.h"
#include "nntp/NntpClient.h"
#include "platform/Secret.h"

void NntpClient::SendCommand(std::string_view command) {
  // A connection that has ended takes no more commands.
  if (connectionLost) return;
  if (repliesAwaited == 0 && !CheckInStep()) return;
  SendAwaited(command);
}

void NntpClient::SendAwaited(std::string_view command) {
  if (repliesAwaited == 0) StartReplyClock();
  ++repliesAwaited;
  // The command's first word ends at a blank or at the line end.
  size_t wordEnd = 0;
  while (wordEnd < command.size() && command[wordEnd] != ' ' &&
         command[wordEnd] != '\r') {
    ++wordEnd;
  }
  lastCommand.assign(command.data(), wordEnd);
  socketBase->send(sock, command.data(), static_cast<LONG>(command.size()), 0);
}

void NntpClient::SendText(std::string_view text) {
  if (connectionLost) return;
  socketBase->send(sock, text.data(), static_cast<LONG>(text.size()), 0);
}

void NntpClient::EndReply(std::string_view rest) {
  // A session out of step has no next reply to keep bytes for.
  if (lostBecause == ConnectionLoss::OutOfStep) return;
  unread.PutBack(rest);
  if (repliesAwaited > 0) StartReplyClock();
}

bool NntpClient::CheckInStep() {
  if (connectionLost) return false;
  if (repliesAwaited > 0) return true;
  // What the socket library holds is handed out at once, without a wait.
  if (unread.empty() && socketBase->ReceivedAhead(sock) > 0) {
    int32_t received =
        socketBase->recv(sock, replyBuffer, StatusReceiveLimit, 0);
    if (received > 0) {
      unread.Assign({replyBuffer, static_cast<size_t>(received)});
    }
  }
  if (unread.empty()) return true;
  std::string_view stray = unread.View();
  size_t lineEnd = stray.find("\r\n");
  size_t shown =
      std::min(lineEnd == std::string::npos ? stray.size() : lineEnd + 2,
               static_cast<size_t>(StatusReceiveLimit));
  std::memcpy(replyBuffer, stray.data(), shown);
  replyBuffer[shown] = '\0';
  unread.Clear();
  LoseConnection(ConnectionLoss::OutOfStep);
  LogMessage("fail out of step");
  return false;
}

void NntpClient::StartReplyClock() {
  // The clock is read at the reply's first wait: a reply whose bytes have
  // all arrived already never needs it.
  replyClockDue = true;
}

void NntpClient::LoseConnection(ConnectionLoss reason) {
  if (connectionLost) return;
  connectionLost = true;
  lostBecause = reason;
}

int32_t NntpClient::Receive(char* buffer, int32_t limit) {
  // Bytes already at hand are handed out without a wait, so only a receive
  // that may wait needs its bound, and a look at the clock.
  if (replyTimeout > 0 && socketBase->ReceivedAhead(sock) <= 0) {
    auto now = std::chrono::steady_clock::now();
    if (replyClockDue) {
      replyClockDue = false;
      replyDeadline = now + std::chrono::seconds(replyTimeout);
    }
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                    replyDeadline - now)
                    .count();
    if (left <= 0) {
      LoseConnection(ConnectionLoss::TimedOut);
      return -1;
    }
    SocketLibrary::timeval bound{static_cast<LONG>(left / 1000000),
                                 static_cast<LONG>(left % 1000000)};
    socketBase->setsockopt(sock, BSD_SOL_SOCKET, BSD_SO_RCVTIMEO, &bound,
                           sizeof bound);
  }
  // The reply being read is due too; those before it were read whole. A
  // QUIT on its way means the server closes behind the last reply.
  socketBase->ExpectAnswers(sock, repliesAwaited + 1,
                            repliesStarted > 0 ? repliesStarted - 1 : 0,
                            quitSent ? 1 : 0);
  int32_t received = socketBase->recv(sock, buffer, limit, 0);
  if (received == 0) LoseConnection(ConnectionLoss::Closed);
  if (received < 0) {
    LONG error = socketBase->Errno();
    LoseConnection(error == EWOULDBLOCK ? ConnectionLoss::TimedOut
                   : error == EINTR     ? ConnectionLoss::Interrupted
                   : error == EBADMSG   ? ConnectionLoss::Corrupt
                                        : ConnectionLoss::ReceiveFailed);
  }
  return received;
}

int32_t NntpClient::ReceiveStatusLine(int32_t limit) {
  // Once the server has gone, every further reply is a failed receive, the
  // same whether or not its reset has arrived yet.
  // Bytes that arrived whole before the server closed are still read; after
  // any other loss nothing more is.
  if (connectionLost &&
      (unread.empty() || lostBecause != ConnectionLoss::Closed)) {
    return -1;
  }
  if (repliesAwaited > 0) --repliesAwaited;
  ++repliesStarted;
  // Mostly the whole line is already at hand, and it is short.
  if (size_t end = unread.View().find("\r\n");
      end != std::string_view::npos && end + 2 <= static_cast<size_t>(limit)) {
    std::memcpy(replyBuffer, unread.View().data(), end + 2);
    replyBuffer[end + 2] = '\0';
    unread.Drop(end + 2);
    return static_cast<int32_t>(end + 2);
  }
  std::string line;
  // The bytes just past a cut, so that a secret the cut splits can be
  // hidden whole. A secret longer than a command line was never sent, so
  // no server can repeat it.
  std::string pastCut;
  const size_t secretLength = std::min(HiddenSecretLength(), MaxCommandLength);
  const size_t pastCutWanted = secretLength > 0 ? secretLength - 1 : 0;
  // A CR at the end of one block may pair with an LF at the start of the next.
  bool lastWasCr = false;
  for (;;) {
    if (unread.empty()) {
      // A line the end of the connection cut short is no reply at all.
      int32_t received = Receive(replyBuffer, StatusReceiveLimit);
      if (received <= 0) return -1;
      unread.Assign({replyBuffer, static_cast<size_t>(received)});
    }
    std::string_view held = unread.View();
    size_t end = std::string::npos;
    if (lastWasCr && held[0] == '\n') {
      end = 1;
    } else if (size_t crlf = held.find("\r\n"); crlf != std::string::npos) {
      end = crlf + 2;
    }
    size_t taken = end == std::string::npos ? held.size() : end;
    size_t room = static_cast<size_t>(limit) - line.size();
    // Past the limit the rest of the line is read and dropped.
    line.append(held.substr(0, std::min(taken, room)));
    if (taken > room && pastCut.size() < pastCutWanted) {
      pastCut.append(held.substr(
          room, std::min(taken - room, pastCutWanted - pastCut.size())));
    }
    lastWasCr = held[taken - 1] == '\r';
    unread.Drop(taken);
    if (end != std::string::npos) break;
  }
  HideCutSecret(line, pastCut);
  WipeSecret(pastCut);
  std::memcpy(replyBuffer, line.data(), line.size());
  replyBuffer[line.size()] = '\0';
  return static_cast<int32_t>(line.size());
}

int32_t NntpClient::ReceiveData(char* buffer, int32_t limit) {
  if (!unread.empty()) {
    size_t count = std::min(unread.size(), static_cast<size_t>(limit));
    std::memcpy(buffer, unread.View().data(), count);
    unread.Drop(count);
    return static_cast<int32_t>(count);
  }
  if (connectionLost) return 0;
  return Receive(buffer, limit);
}
