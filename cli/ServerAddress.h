#pragma once

#include <cstdint>
#include <string>

// A NEWSSERVER text split into the host and the port it may carry:
// "news.example:1119", "[2001:db8::1]:563" or "[::1]". A text with more
// than one colon and no brackets ("::1") is an IPv6 address, all host.
struct ServerAddress {
  std::string host;
  int32_t port = 0;  // 0: the text names no port
  bool bad = false;  // a port that is not a number from 1 to 65535, or
                     // brackets that do not close
};

ServerAddress SplitServer(const std::string& text);
