// The client object and its connection.
#include "nntp/NntpClient.h"

#include <cstring>
#include <memory>
#include <string>

#include "log/Log.h"
#include "nntp/Buffers.h"
#include "platform/Exec.h"

NntpClient::NntpClient()
    : socketBase(
          static_cast<SocketLibrary*>(OpenLibrary("bsdsocket.library", 0))) {
  syslogForwarder.owner = this;
  tagListForwarder.owner = this;
}

NntpClient::~NntpClient() {
  CloseLibrary(socketBase);
  socketBase = nullptr;
}

namespace {

// Frees a lookup's address list through the library that made it.
struct AddressListDeleter {
  SocketLibrary* library;
  void operator()(SocketLibrary::addrinfo* list) const {
    library->freeaddrinfo(list);
  }
};

}  // namespace

int32_t NntpClient::Connect() {
  connectFailure = ConnectFailure::None;
  if (socketBase == nullptr) {
    connectFailure = ConnectFailure::NoLibrary;
    LogMessage("fail openlib");
    return 0;
  }
  // Only the low 16 bits of the port are used.
  const std::string service = std::to_string(static_cast<uint16_t>(port));
  SocketLibrary::addrinfo hints{};
  hints.ai_family = BSD_AF_UNSPEC;
  hints.ai_socktype = BSD_SOCK_STREAM;
  SocketLibrary::addrinfo* found = nullptr;
  if (socketBase->getaddrinfo(server.c_str(), service.c_str(), &hints,
                              &found) != 0) {
    connectFailure = ConnectFailure::NoAddress;
    LogMessage("fail gethostbyname");
    return 0;
  }
  std::unique_ptr<SocketLibrary::addrinfo, AddressListDeleter> addresses(
      found, AddressListDeleter{socketBase});

  // Every address in the resolver's order, IPv6 and IPv4, until one connects.
  bool madeSocket = false;
  for (const SocketLibrary::addrinfo* entry = found; entry != nullptr;
       entry = entry->ai_next) {
    sock = socketBase->socket(entry->ai_family, BSD_SOCK_STREAM, 0);
    if (sock < 0) continue;
    madeSocket = true;
    const int32_t keepAlive = 1;
    socketBase->setsockopt(sock, BSD_SOL_SOCKET, BSD_SO_KEEPALIVE, &keepAlive,
                           sizeof keepAlive);
    if (socketBase->connect(sock, entry->ai_addr, entry->ai_addrlen) == 0) {
      return ReadGreeting();
    }
    socketBase->shutdown(sock, BSD_SHUT_RDWR);
    socketBase->CloseSocket(sock);
    // A server that was reached but failed its certificate check is not
    // tried again at another address.
    if (socketBase->Errno() == BSD_ETLS) {
      connectFailure = ConnectFailure::Tls;
      LogMessage("fail tls");
      LogMessage(socketBase->TlsFailure());
      return 0;
    }
  }
  connectFailure =
      madeSocket ? ConnectFailure::NotReached : ConnectFailure::NoSocket;
  LogMessage(madeSocket ? "fail connet" : "fail socket");
  return 0;
}

int32_t NntpClient::ReadGreeting() {
  // A new connection starts with nothing left over from an old one.
  unread.Clear();
  repliesAwaited = 0;
  repliesStarted = 0;
  connectionLost = false;
  lostBecause = ConnectionLoss::None;
  StartReplyClock();
  int32_t length = ReceiveStatusLine(StatusReceiveLimit);
  if (length < 0) {
    connectFailure = ConnectFailure::NoGreeting;
    return 0;
  }
  replyBuffer[std::strcspn(replyBuffer, "\r\n")] = '\0';
  if (replyBuffer[0] == '2') return 1;
  connectFailure = ConnectFailure::GreetingRefused;
  return 0;
}
