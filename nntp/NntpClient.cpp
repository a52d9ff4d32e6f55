// The client object and its connection.
#include "nntp/NntpClient.h"

#include <cstring>

#include "log/Log.h"
#include "nntp/Buffers.h"
#include "platform/Exec.h"

NntpClient::NntpClient()
    : socketBase(static_cast<SocketLibrary*>(OpenLibrary("bsdsocket.library", 0))) {
  syslogForwarder.owner = this;
  tagListForwarder.owner = this;
}

NntpClient::~NntpClient() {
  CloseLibrary(socketBase);
  socketBase = nullptr;
}

int32_t NntpClient::Connect() {
  if (socketBase == nullptr) {
    LogMessage("fail openlib");
    return 0;
  }
  SocketLibrary::hostent* host = socketBase->gethostbyname(server.c_str());
  if (host == nullptr) {
    LogMessage("fail gethostbyname");
    return 0;
  }
  SocketLibrary::sockaddr_in address{};
  address.sin_len = sizeof address;
  address.sin_family = BSD_AF_INET;
  // Only the low 16 bits of the port are used.
  const auto portNumber = static_cast<uint16_t>(port);
  auto* portBytes = reinterpret_cast<uint8_t*>(&address.sin_port);
  portBytes[0] = static_cast<uint8_t>(portNumber >> 8);  // network byte order
  portBytes[1] = static_cast<uint8_t>(portNumber & 0xff);
  std::memcpy(&address.sin_addr, host->h_addr_list[0], sizeof address.sin_addr);

  sock = socketBase->socket(host->h_addrtype, BSD_SOCK_STREAM, 0);
  if (sock < 0) {
    LogMessage("fail socket");
    return 0;
  }
  const int32_t keepAlive = 1;
  socketBase->setsockopt(sock, BSD_SOL_SOCKET, BSD_SO_KEEPALIVE, &keepAlive,
                         sizeof keepAlive);
  if (socketBase->connect(sock, reinterpret_cast<SocketLibrary::sockaddr*>(&address),
                          sizeof address) == -1) {
    LogMessage("fail connet");
    socketBase->shutdown(sock, BSD_SHUT_RDWR);
    socketBase->CloseSocket(sock);
    return 0;
  }
  // A new connection starts with nothing left over from an old one.
  unread.clear();
  repliesAwaited = 0;
  connectionLost = false;
  int32_t length = ReceiveStatusLine(StatusReceiveLimit);
  if (length < 0) return 0;
  replyBuffer[std::strcspn(replyBuffer, "\r\n")] = '\0';
  return replyBuffer[0] == '2' ? 1 : 0;
}
