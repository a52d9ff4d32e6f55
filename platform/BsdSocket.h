#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Dos.h"
#include "platform/Exec.h"

// The socket library's own constant values, as its callers pass them. They
// differ from Linux's in places (SOL_SOCKET, SO_KEEPALIVE); the library
// translates them.
constexpr LONG BSD_AF_UNSPEC = 0;
constexpr LONG BSD_AF_INET = 2;
constexpr LONG BSD_AF_INET6 = 28;
constexpr LONG BSD_SOCK_STREAM = 1;
constexpr LONG BSD_SOL_SOCKET = 0xffff;
constexpr LONG BSD_SO_KEEPALIVE = 0x0008;
constexpr LONG BSD_SO_SNDTIMEO = 0x1005;
constexpr LONG BSD_SO_RCVTIMEO = 0x1006;
constexpr LONG BSD_SHUT_RDWR = 2;

// What Errno() gives after a failed connect: the peer was reached, but its
// TLS handshake or certificate check failed (TlsFailure() tells why).
constexpr LONG BSD_ETLS = 0x10000;

// One entry of a tag list; a list ends at the tag TAG_DONE.
struct TagItem {
  uint32_t ti_Tag;
  IPTR ti_Data;
};
constexpr uint32_t TAG_DONE = 0;
constexpr uint32_t TAG_USER = 0x80000000u;

// Library settings for SocketBaseTagList; they hold for the sockets created
// afterwards.
// Seconds that a connect to one address, a TLS handshake, and each send and
// receive may wait; 0 waits forever. SO_RCVTIMEO and SO_SNDTIMEO change the
// bound of one socket's receives and sends.
constexpr uint32_t SBTC_WAIT_SECONDS = TAG_USER + 1;
// Non-zero: every connection speaks TLS (1.2 or newer) from its first byte.
constexpr uint32_t SBTC_TLS = TAG_USER + 2;
// Text: the certificate file that alone is trusted; null for the system's.
constexpr uint32_t SBTC_TLS_CAFILE = TAG_USER + 3;
// Text: the host name or address the server's certificate must be for.
constexpr uint32_t SBTC_TLS_PEER_NAME = TAG_USER + 4;

// bsdsocket.library: the BSD socket interface, one base per opener. The calls
// are members so that a caller always goes through its own handle and can
// never reach the C library's functions of the same names by mistake. Every
// call blocks until it completes or its wait bound runs out; a break signal
// (platform/Break.h) ends any wait at once, the call failing with EINTR.
struct SocketLibrary : Library {
  SocketLibrary();
  ~SocketLibrary();
  SocketLibrary(const SocketLibrary&) = delete;
  SocketLibrary& operator=(const SocketLibrary&) = delete;

  struct in_addr {
    uint32_t s_addr;  // network byte order
  };
  // The BSD address form: a length byte, then the family byte.
  struct sockaddr {
    uint8_t sa_len;
    uint8_t sa_family;
    char sa_data[14];
  };
  struct sockaddr_in {
    uint8_t sin_len;
    uint8_t sin_family;
    uint16_t sin_port;  // network byte order
    in_addr sin_addr;
    char sin_zero[8];
  };
  struct sockaddr_in6 {
    uint8_t sin6_len;
    uint8_t sin6_family;
    uint16_t sin6_port;  // network byte order
    uint32_t sin6_flowinfo;
    uint8_t sin6_addr[16];
    uint32_t sin6_scope_id;
  };
  struct addrinfo {
    LONG ai_flags;
    LONG ai_family;
    LONG ai_socktype;
    LONG ai_protocol;
    LONG ai_addrlen;
    char* ai_canonname;
    sockaddr* ai_addr;
    addrinfo* ai_next;
  };
  // A wait bound for SO_RCVTIMEO and SO_SNDTIMEO; zero means no bound.
  struct timeval {
    LONG tv_sec;
    LONG tv_usec;
  };
  struct hostent {
    char* h_name;
    char** h_aliases;
    LONG h_addrtype;
    LONG h_length;
    char** h_addr_list;
  };

  // IPv4 lookup of a host name or dotted address. The entry stays valid until
  // the next lookup through this base; null when the name does not resolve
  // or not within the wait bound (then Errno() is ETIMEDOUT, or EINTR after
  // a break signal).
  hostent* gethostbyname(const char* name);
  // Every address of `node` (IPv6 and IPv4, in the resolver's order) with
  // the port `service`. 0 and a list for freeaddrinfo, or non-zero. The
  // look-up may take as long as a connect (SBTC_WAIT_SECONDS): then it gives
  // EAI_AGAIN with Errno() ETIMEDOUT; a break signal ends it with EAI_SYSTEM
  // and Errno() EINTR.
  LONG getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                   addrinfo** res);
  void freeaddrinfo(addrinfo* ai);
  // A descriptor of 0 or more, or -1. Domain BSD_AF_INET or BSD_AF_INET6.
  LONG socket(LONG domain, LONG type, LONG protocol);
  // SO_RCVTIMEO and SO_SNDTIMEO (a timeval) bound every later receive or
  // send of `s` on its own.
  LONG setsockopt(LONG s, LONG level, LONG optname, const void* optval,
                  LONG optlen);
  // 0 when connected (and, with TLS, the handshake and the certificate
  // check passed), -1 otherwise; Errno() is ETIMEDOUT when the connect or
  // the handshake took longer than the wait bound allows.
  LONG connect(LONG s, const sockaddr* name, LONG namelen);
  // Never raises SIGPIPE on a closed peer; returns the count sent or -1.
  // What is sent is gathered and goes out, in one piece, when the next
  // receive has to wait for the peer, or at shutdown or CloseSocket: a burst
  // of commands travels together.
  LONG send(LONG s, const void* msg, LONG len, LONG flags);
  // The count of bytes placed at the start of `buf` (at most `len`), 0 when
  // the peer has closed, -1 on error: Errno() is EWOULDBLOCK when nothing
  // came within the socket's receive bound, EINTR after a break signal.
  // The library reads ahead in large blocks and hands them out in pieces.
  LONG recv(LONG s, void* buf, LONG len, LONG flags);
  LONG shutdown(LONG s, LONG how);
  LONG CloseSocket(LONG s);
  // The library's own calls for what a session may switch on as it goes
  // (not the BSD interface's):
  // Begins TLS on the connected socket `s`, with the checks of SBTC_TLS
  // (the certificate chain, SBTC_TLS_CAFILE, SBTC_TLS_PEER_NAME) and the
  // wait bound of a connect. Bytes read ahead before it are dropped. 0, or
  // -1 with Errno() BSD_ETLS and TlsFailure() (EINTR after a break signal).
  LONG StartTls(LONG s);
  // From now on every byte of `s` both ways is one raw DEFLATE stream
  // (NNTP COMPRESS DEFLATE); the `length` bytes at `received` are bytes of
  // it the caller had already received. Each burst of sends ends in a sync
  // flush. 0, or -1. A receive of a corrupt stream fails with EBADMSG.
  LONG StartCompression(LONG s, const char* received, LONG length);
  // How many bytes received on `s` a recv would hand out at once: those
  // read ahead and not handed out yet (of a compressed stream, the plain
  // bytes that what it holds inflates to). Looks only at what has already
  // arrived; never waits. -1 with Errno() EBADF.
  LONG ReceivedAhead(LONG s);
  // What the caller awaits on `s` from now on: `due` answers, the one it is
  // reading included, after `read` whole ones so far, and whether the peer
  // closes behind the last of them (a QUIT sent behind the last request).
  // A receive that has to wait asks for what arrives to be acknowledged at
  // once only while that releases what the peer holds back; until this is
  // called, every such receive asks. Never makes a system call. 0, or -1
  // with Errno() EBADF.
  LONG ExpectAnswers(LONG s, uint32_t due, uint64_t read, LONG closeFollows);

  // Writes to the system log; `args` is an array of argument slots, one per
  // conversion in `format` (%s, %d, %ld, %u, %lu, %x, %lx, %c, %%).
  void vsyslog(LONG level, const char* format, const IPTR* args);
  // Applies the SBTC_ settings above: 0 when all were understood,
  // otherwise the 1-based position of the first tag that was not.
  LONG SocketBaseTagList(const TagItem* tags);
  // The error of the last failed call: an errno value of the C library, or
  // BSD_ETLS.
  LONG Errno() const { return lastError; }
  // Why the last TLS handshake or certificate check failed, in the TLS
  // library's words.
  const char* TlsFailure() const { return tlsFailure.c_str(); }

 private:
  struct OpenSockets;  // each socket's wait bounds and TLS session
  LONG waitSeconds = 0;
  bool useTls = false;
  std::string caFile;
  std::string peerName;
  LONG lastError = 0;
  std::string tlsFailure;
  std::unique_ptr<OpenSockets> sockets;

  std::string lookupName;
  in_addr lookupAddress{};
  char* lookupAddressList[2]{};
  hostent lookupEntry{};
};
