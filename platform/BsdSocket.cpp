#include "platform/BsdSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "platform/Break.h"
#include "platform/NameLookup.h"
#include "platform/SocketStream.h"
#include "platform/TestHookState.h"
#include "platform/TlsSession.h"
#include "platform/Waiting.h"

namespace {

struct AddrInfoDeleter {
  void operator()(::addrinfo* list) const { ::freeaddrinfo(list); }
};

int LinuxLevel(LONG level) {
  return level == BSD_SOL_SOCKET ? SOL_SOCKET : level;
}

int LinuxOption(LONG level, LONG option) {
  if (level == BSD_SOL_SOCKET && option == BSD_SO_KEEPALIVE)
    return SO_KEEPALIVE;
  return option;
}

int LinuxFamily(LONG family) {
  switch (family) {
    case BSD_AF_INET:
      return AF_INET;
    case BSD_AF_INET6:
      return AF_INET6;
    default:
      return AF_UNSPEC;
  }
}

LONG BsdFamily(int family) {
  return family == AF_INET6 ? BSD_AF_INET6 : BSD_AF_INET;
}

// One entry of getaddrinfo's list in the library's own address form.
struct AddressEntry {
  SocketLibrary::addrinfo info{};
  union {
    SocketLibrary::sockaddr_in v4;
    SocketLibrary::sockaddr_in6 v6;
  } address{};
};

}  // namespace

struct SocketLibrary::OpenSockets {
  std::map<LONG, std::unique_ptr<SocketStream>> bySocket;

  SocketStream* Find(LONG s) {
    auto found = bySocket.find(s);
    return found == bySocket.end() ? nullptr : found->second.get();
  }
  // The stream of `s`; a descriptor the library did not make (a caller's
  // own) is taken in with unbounded waits.
  SocketStream& Of(LONG s) {
    std::unique_ptr<SocketStream>& stream = bySocket[s];
    if (stream == nullptr) stream = std::make_unique<SocketStream>(s);
    return *stream;
  }
};

namespace {

int64_t Milliseconds(LONG seconds) {
  return seconds > 0 ? int64_t{seconds} * 1000 : -1;
}

}  // namespace

SocketLibrary::SocketLibrary() : sockets(std::make_unique<OpenSockets>()) {}

SocketLibrary::~SocketLibrary() = default;

SocketLibrary::hostent* SocketLibrary::gethostbyname(const char* name) {
  ::addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  ::addrinfo* found = nullptr;
  int error = 0;
  if (name == nullptr ||
      BoundedLookup(name, nullptr, hints, waitSeconds, found, error) != 0) {
    if (error != 0) lastError = error;
    return nullptr;
  }
  std::unique_ptr<::addrinfo, AddrInfoDeleter> list(found);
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

LONG SocketLibrary::getaddrinfo(const char* node, const char* service,
                                const addrinfo* hints, addrinfo** res) {
  *res = nullptr;
  ::addrinfo want{};
  want.ai_family = hints != nullptr ? LinuxFamily(hints->ai_family) : AF_UNSPEC;
  want.ai_socktype = SOCK_STREAM;
  ::addrinfo* found = nullptr;
  int error = 0;
  int result = BoundedLookup(node, service, want, waitSeconds, found, error);
  lastError = error;
  if (result != 0) return result;
  std::unique_ptr<::addrinfo, AddrInfoDeleter> list(found);
  addrinfo** tail = res;
  for (const ::addrinfo* entry = found; entry != nullptr;
       entry = entry->ai_next) {
    if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
    auto* made = new AddressEntry;
    made->info.ai_family = BsdFamily(entry->ai_family);
    made->info.ai_socktype = BSD_SOCK_STREAM;
    if (entry->ai_family == AF_INET) {
      const auto* from = reinterpret_cast<const ::sockaddr_in*>(entry->ai_addr);
      made->address.v4.sin_len = sizeof(sockaddr_in);
      made->address.v4.sin_family = BSD_AF_INET;
      made->address.v4.sin_port = from->sin_port;
      made->address.v4.sin_addr.s_addr = from->sin_addr.s_addr;
      made->info.ai_addrlen = sizeof(sockaddr_in);
    } else {
      const auto* from =
          reinterpret_cast<const ::sockaddr_in6*>(entry->ai_addr);
      made->address.v6.sin6_len = sizeof(sockaddr_in6);
      made->address.v6.sin6_family = BSD_AF_INET6;
      made->address.v6.sin6_port = from->sin6_port;
      made->address.v6.sin6_flowinfo = from->sin6_flowinfo;
      std::memcpy(made->address.v6.sin6_addr, &from->sin6_addr, 16);
      made->address.v6.sin6_scope_id = from->sin6_scope_id;
      made->info.ai_addrlen = sizeof(sockaddr_in6);
    }
    made->info.ai_addr = reinterpret_cast<sockaddr*>(&made->address);
    *tail = &made->info;
    tail = &made->info.ai_next;
  }
  return *res != nullptr ? 0 : EAI_NONAME;
}

void SocketLibrary::freeaddrinfo(addrinfo* ai) {
  while (ai != nullptr) {
    addrinfo* next = ai->ai_next;
    // Each entry is the head of its AddressEntry.
    delete reinterpret_cast<AddressEntry*>(ai);
    ai = next;
  }
}

LONG SocketLibrary::socket(LONG domain, LONG type, LONG protocol) {
  int family = LinuxFamily(domain);
  if (family == AF_UNSPEC || type != BSD_SOCK_STREAM) return -1;
  // The library waits itself, so that every wait has its bound and ends on
  // a break signal.
  int given = TakeConnectionForTest();
  if (given >= 0) ::fcntl(given, F_SETFL, ::fcntl(given, F_GETFL) | O_NONBLOCK);
  int s = given >= 0
              ? given
              : ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK,
                         protocol);
  if (s < 0) {
    lastError = errno;
    return -1;
  }
  // Commands are whole lines sent in one call: nothing is gained by holding
  // one back until the previous is acknowledged.
  int on = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  auto made = std::make_unique<SocketStream>(s);
  made->receiveMilliseconds = Milliseconds(waitSeconds);
  made->sendMilliseconds = Milliseconds(waitSeconds);
  made->connected = given >= 0;
  sockets->bySocket[s] = std::move(made);
  return s;
}

LONG SocketLibrary::setsockopt(LONG s, LONG level, LONG optname,
                               const void* optval, LONG optlen) {
  if (level == BSD_SOL_SOCKET &&
      (optname == BSD_SO_RCVTIMEO || optname == BSD_SO_SNDTIMEO)) {
    SocketStream* open = sockets->Find(s);
    if (open == nullptr || optval == nullptr ||
        optlen < static_cast<LONG>(sizeof(timeval))) {
      lastError = EINVAL;
      return -1;
    }
    const auto* bound = static_cast<const timeval*>(optval);
    int64_t milliseconds =
        int64_t{bound->tv_sec} * 1000 + bound->tv_usec / 1000;
    if (milliseconds <= 0 && bound->tv_usec <= 0) milliseconds = -1;
    (optname == BSD_SO_RCVTIMEO ? open->receiveMilliseconds
                                : open->sendMilliseconds) = milliseconds;
    return 0;
  }
  return ::setsockopt(s, LinuxLevel(level), LinuxOption(level, optname), optval,
                      static_cast<socklen_t>(optlen));
}

LONG SocketLibrary::connect(LONG s, const sockaddr* name, LONG namelen) {
  if (name == nullptr) return -1;
  ::sockaddr_storage address{};
  socklen_t length = 0;
  if (name->sa_family == BSD_AF_INET &&
      namelen >= static_cast<LONG>(sizeof(sockaddr_in))) {
    const auto* bsd = reinterpret_cast<const sockaddr_in*>(name);
    auto* native = reinterpret_cast<::sockaddr_in*>(&address);
    native->sin_family = AF_INET;
    native->sin_port = bsd->sin_port;
    native->sin_addr.s_addr = bsd->sin_addr.s_addr;
    length = sizeof(::sockaddr_in);
  } else if (name->sa_family == BSD_AF_INET6 &&
             namelen >= static_cast<LONG>(sizeof(sockaddr_in6))) {
    const auto* bsd = reinterpret_cast<const sockaddr_in6*>(name);
    auto* native = reinterpret_cast<::sockaddr_in6*>(&address);
    native->sin6_family = AF_INET6;
    native->sin6_port = bsd->sin6_port;
    native->sin6_flowinfo = bsd->sin6_flowinfo;
    std::memcpy(&native->sin6_addr, bsd->sin6_addr, 16);
    native->sin6_scope_id = bsd->sin6_scope_id;
    length = sizeof(::sockaddr_in6);
  } else {
    return -1;
  }
  if (BreakSignal() != 0) {
    lastError = EINTR;
    return -1;
  }
  SocketStream* open = sockets->Find(s);
  if (open != nullptr && open->connected) return 0;
  if (::connect(s, reinterpret_cast<const ::sockaddr*>(&address), length) !=
      0) {
    if (errno != EINPROGRESS && errno != EINTR) {
      lastError = errno;
      return -1;
    }
    WaitResult waited =
        WaitForDescriptor(s, /*forWriting=*/true, Milliseconds(waitSeconds));
    if (waited != WaitResult::Ready) {
      lastError = WaitError(waited, ETIMEDOUT);
      return -1;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
      error = errno;
    if (error != 0) {
      lastError = error;
      return -1;
    }
  }
  if (!useTls) return 0;
  return StartTls(s);
}

LONG SocketLibrary::send(LONG s, const void* msg, LONG len, LONG flags) {
  if (RecordingSends()) {
    RecordSend(std::string(static_cast<const char*>(msg), len > 0 ? len : 0));
  }
  if (len < 0 || (len > 0 && msg == nullptr) || flags != 0) {
    lastError = EINVAL;
    return -1;
  }
  int error = 0;
  if (!sockets->Of(s).Send(std::string_view(static_cast<const char*>(msg),
                                            static_cast<size_t>(len)),
                           error)) {
    lastError = error;
    return -1;
  }
  return len;
}

LONG SocketLibrary::recv(LONG s, void* buf, LONG len, LONG flags) {
  if (len <= 0) return 0;
  if (flags != 0) {
    lastError = EINVAL;
    return -1;
  }
  int error = 0;
  long count = sockets->Of(s).Receive(static_cast<char*>(buf), len, error);
  if (count < 0) lastError = error;
  return static_cast<LONG>(count);
}

LONG SocketLibrary::StartTls(LONG s) {
  SocketStream* open = sockets->Find(s);
  if (open == nullptr) {
    lastError = EBADF;
    return -1;
  }
  int flushed = 0;
  open->Flush(flushed);
  std::unique_ptr<TlsSession> session = TlsSession::Start(
      s, caFile, peerName, Milliseconds(waitSeconds), tlsFailure);
  if (session == nullptr) {
    lastError = tlsFailure == "interrupted" ? EINTR : BSD_ETLS;
    return -1;
  }
  open->StartTls(std::move(session));
  return 0;
}

LONG SocketLibrary::ReceivedAhead(LONG s) {
  SocketStream* open = sockets->Find(s);
  if (open == nullptr) {
    lastError = EBADF;
    return -1;
  }
  return static_cast<LONG>(open->ReceivedAhead());
}

LONG SocketLibrary::ExpectAnswers(LONG s, uint32_t due, uint64_t read,
                                  LONG closeFollows) {
  SocketStream* open = sockets->Find(s);
  if (open == nullptr) {
    lastError = EBADF;
    return -1;
  }
  open->ExpectAnswers(due, read, closeFollows != 0);
  return 0;
}

LONG SocketLibrary::StartCompression(LONG s, const char* received,
                                     LONG length) {
  SocketStream* open = sockets->Find(s);
  if (open == nullptr || length < 0 || (length > 0 && received == nullptr) ||
      !open->StartCompression(
          std::string_view(received, static_cast<size_t>(length)))) {
    lastError = EINVAL;
    return -1;
  }
  return 0;
}

LONG SocketLibrary::shutdown(LONG s, LONG how) {
  if (SocketStream* open = sockets->Find(s)) open->Shutdown();
  return ::shutdown(s, how == BSD_SHUT_RDWR ? SHUT_RDWR : how);
}

LONG SocketLibrary::CloseSocket(LONG s) {
  if (SocketStream* open = sockets->Find(s)) open->Shutdown();
  sockets->bySocket.erase(s);
  return ::close(s);
}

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
        std::snprintf(piece, sizeof piece, "%lu",
                      static_cast<unsigned long>(value));
        text += piece;
        break;
      case 'x':
        std::snprintf(piece, sizeof piece, "%lx",
                      static_cast<unsigned long>(value));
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
  if (tags == nullptr) return 0;
  for (LONG position = 1; tags->ti_Tag != TAG_DONE; ++tags, ++position) {
    const auto* text = reinterpret_cast<const char*>(tags->ti_Data);
    switch (tags->ti_Tag) {
      case SBTC_WAIT_SECONDS:
        waitSeconds = static_cast<LONG>(tags->ti_Data);
        break;
      case SBTC_TLS:
        useTls = tags->ti_Data != 0;
        break;
      case SBTC_TLS_CAFILE:
        caFile = text != nullptr ? text : "";
        break;
      case SBTC_TLS_PEER_NAME:
        peerName = text != nullptr ? text : "";
        break;
      default:
        return position;
    }
  }
  return 0;
}
