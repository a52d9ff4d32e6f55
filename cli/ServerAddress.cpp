#include "cli/ServerAddress.h"

#include <string_view>

namespace {

constexpr int32_t HighestPort = 65535;

// The port after the colon: 1 to 65535 in decimal digits, else 0.
int32_t PortOf(std::string_view digits) {
  if (digits.empty() || digits.size() > 5) return 0;
  int32_t port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    port = port * 10 + (c - '0');
  }
  return port <= HighestPort ? port : 0;
}

}  // namespace

ServerAddress SplitServer(const std::string& text) {
  ServerAddress split{text};
  std::string_view rest = text;
  if (rest.starts_with('[')) {
    size_t close = rest.find(']');
    if (close == std::string_view::npos) {
      split.bad = true;
      return split;
    }
    split.host = std::string(rest.substr(1, close - 1));
    rest.remove_prefix(close + 1);
    if (rest.empty()) return split;
    if (!rest.starts_with(':')) {
      split.bad = true;
      return split;
    }
    split.port = PortOf(rest.substr(1));
    split.bad = split.port == 0;
    return split;
  }
  size_t colon = rest.find(':');
  // No colon: a name or an IPv4 address. Two or more: an IPv6 address.
  if (colon == std::string_view::npos ||
      rest.find(':', colon + 1) != rest.npos) {
    return split;
  }
  split.host = std::string(rest.substr(0, colon));
  split.port = PortOf(rest.substr(colon + 1));
  split.bad = split.port == 0;
  return split;
}
