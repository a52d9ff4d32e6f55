#pragma once

#include <cstdint>
#include <string>

#include "platform/Dos.h"
#include "platform/Exec.h"

// The socket library's own constant values, as its callers pass them. They
// differ from Linux's in places (SOL_SOCKET, SO_KEEPALIVE); the library
// translates them.
constexpr LONG BSD_AF_INET = 2;
constexpr LONG BSD_SOCK_STREAM = 1;
constexpr LONG BSD_SOL_SOCKET = 0xffff;
constexpr LONG BSD_SO_KEEPALIVE = 0x0008;
constexpr LONG BSD_SHUT_RDWR = 2;

// One entry of a tag list; a list ends at the tag TAG_DONE.
struct TagItem {
  uint32_t ti_Tag;
  IPTR ti_Data;
};
constexpr uint32_t TAG_DONE = 0;

// bsdsocket.library: the BSD socket interface, one base per opener. The calls
// are members so that a caller always goes through its own handle and can
// never reach the C library's functions of the same names by mistake. Every
// call blocks until it completes.
struct SocketLibrary : Library {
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
  struct hostent {
    char* h_name;
    char** h_aliases;
    LONG h_addrtype;
    LONG h_length;
    char** h_addr_list;
  };

  // IPv4 lookup of a host name or dotted address. The entry stays valid until
  // the next lookup through this base; null when the name does not resolve.
  hostent* gethostbyname(const char* name);
  // A descriptor of 0 or more, or -1.
  LONG socket(LONG domain, LONG type, LONG protocol);
  LONG setsockopt(LONG s, LONG level, LONG optname, const void* optval,
                  LONG optlen);
  // 0 when connected, -1 otherwise.
  LONG connect(LONG s, const sockaddr* name, LONG namelen);
  // Never raises SIGPIPE on a closed peer; returns the count sent or -1.
  LONG send(LONG s, const void* msg, LONG len, LONG flags);
  // The count of bytes placed at the start of `buf` (at most `len`), 0 when
  // the peer has closed, -1 on error. An interrupted wait is resumed.
  LONG recv(LONG s, void* buf, LONG len, LONG flags);
  LONG shutdown(LONG s, LONG how);
  LONG CloseSocket(LONG s);
  // Writes to the system log; `args` is an array of argument slots, one per
  // conversion in `format` (%s, %d, %ld, %u, %lu, %x, %lx, %c, %%).
  void vsyslog(LONG level, const char* format, const IPTR* args);
  // Applies library settings. None are known yet: returns 0 for an empty
  // list, otherwise the 1-based position of the first tag not understood.
  LONG SocketBaseTagList(const TagItem* tags);

 private:
  std::string lookupName;
  in_addr lookupAddress{};
  char* lookupAddressList[2]{};
  hostent lookupEntry{};
};
