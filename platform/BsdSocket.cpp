#include "platform/BsdSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/TestHookState.h"

namespace {

struct AddrInfoDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

int LinuxLevel(LONG level) { return level == BSD_SOL_SOCKET ? SOL_SOCKET : level; }

int LinuxOption(LONG level, LONG option) {
  if (level == BSD_SOL_SOCKET && option == BSD_SO_KEEPALIVE) return SO_KEEPALIVE;
  return option;
}

}  // namespace

SocketLibrary::hostent* SocketLibrary::gethostbyname(const char* name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (name == nullptr || getaddrinfo(name, nullptr, &hints, &found) != 0) {
    return nullptr;
  }
  std::unique_ptr<addrinfo, AddrInfoDeleter> list(found);
  const auto* address = reinterpret_cast<const ::sockaddr_in*>(found->ai_addr);
  lookupName = found->ai_canonname != nullptr ? found->ai_canonname : name;
  lookupAddress.s_addr = address->sin_addr.s_addr;
  lookupAddressList[0] = reinterpret_cast<char*>(&lookupAddress);
  lookupAddressList[1] = nullptr;
  lookupEntry.h_name = lookupName.data();
  lookupEntry.h_aliases = &lookupAddressList[1];
  lookupEntry.h_addrtype = BSD_AF_INET;
  lookupEntry.h_length = sizeof lookupAddress;
  lookupEntry.h_addr_list = lookupAddressList;
  return &lookupEntry;
}

LONG SocketLibrary::socket(LONG domain, LONG type, LONG protocol) {
  if (domain != BSD_AF_INET || type != BSD_SOCK_STREAM) return -1;
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, protocol);
  if (s < 0) return -1;
  // Commands are whole lines sent in one call: nothing is gained by holding
  // one back until the previous is acknowledged.
  int on = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return s;
}

LONG SocketLibrary::setsockopt(LONG s, LONG level, LONG optname,
                               const void* optval, LONG optlen) {
  return ::setsockopt(s, LinuxLevel(level), LinuxOption(level, optname), optval,
                      static_cast<socklen_t>(optlen));
}

LONG SocketLibrary::connect(LONG s, const sockaddr* name, LONG namelen) {
  if (name == nullptr || namelen < static_cast<LONG>(sizeof(sockaddr_in)) ||
      name->sa_family != BSD_AF_INET) {
    return -1;
  }
  const auto* bsd = reinterpret_cast<const sockaddr_in*>(name);
  ::sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = bsd->sin_port;
  address.sin_addr.s_addr = bsd->sin_addr.s_addr;
  int result;
  do {
    result = ::connect(s, reinterpret_cast<const ::sockaddr*>(&address),
                       sizeof address);
  } while (result == -1 && errno == EINTR);
  return result == 0 ? 0 : -1;
}

LONG SocketLibrary::send(LONG s, const void* msg, LONG len, LONG flags) {
  if (RecordingSends()) {
    RecordSend(std::string(static_cast<const char*>(msg), len > 0 ? len : 0));
  }
  const char* bytes = static_cast<const char*>(msg);
  LONG total = 0;
  // A stream socket may take fewer bytes than asked; the caller sends once.
  while (total < len) {
    ssize_t sent = ::send(s, bytes + total, static_cast<size_t>(len - total),
                          flags | MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return total > 0 ? total : -1;
    total += static_cast<LONG>(sent);
  }
  return total;
}

LONG SocketLibrary::recv(LONG s, void* buf, LONG len, LONG flags) {
  if (len <= 0) return 0;
  // Acknowledge at once: a server that writes a status line and its data in
  // two writes holds the second back until the first is acknowledged, and a
  // delayed acknowledgement would stall every reply by tens of milliseconds.
  int on = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
  ssize_t received;
  do {
    received = ::recv(s, buf, static_cast<size_t>(len), flags);
  } while (received < 0 && errno == EINTR);
  return received < 0 ? -1 : static_cast<LONG>(received);
}

LONG SocketLibrary::shutdown(LONG s, LONG how) {
  return ::shutdown(s, how == BSD_SHUT_RDWR ? SHUT_RDWR : how);
}

LONG SocketLibrary::CloseSocket(LONG s) { return ::close(s); }

void SocketLibrary::vsyslog(LONG level, const char* format, const IPTR* args) {
  if (format == nullptr) return;
  std::string text;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      text += *p;
      continue;
    }
    ++p;
    bool isLong = *p == 'l';
    if (isLong) ++p;
    char piece[32];
    IPTR value = 0;
    if (*p != '%' && *p != '\0' && args != nullptr) value = *args++;
    switch (*p) {
      case '%':
        text += '%';
        break;
      case 's':
        text += value != 0 ? reinterpret_cast<const char*>(value) : "(null)";
        break;
      case 'd':
        std::snprintf(piece, sizeof piece, "%ld", static_cast<long>(value));
        text += piece;
        break;
      case 'u':
        std::snprintf(piece, sizeof piece, "%lu", static_cast<unsigned long>(value));
        text += piece;
        break;
      case 'x':
        std::snprintf(piece, sizeof piece, "%lx", static_cast<unsigned long>(value));
        text += piece;
        break;
      case 'c':
        text += static_cast<char>(value);
        break;
      case '\0':
        --p;
        break;
      default:
        text += '%';
        text += *p;
        break;
    }
  }
  ::syslog(level, "%s", text.c_str());
}

LONG SocketLibrary::SocketBaseTagList(const TagItem* tags) {
  if (tags == nullptr || tags[0].ti_Tag == TAG_DONE) return 0;
  return 1;
}
