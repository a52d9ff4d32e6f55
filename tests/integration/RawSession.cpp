#include "tests/integration/RawSession.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace {

constexpr time_t ReadBoundSeconds = 30;

struct AddressListDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

}  // namespace

RawSession::RawSession(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) !=
      0) {
    return;
  }
  std::unique_ptr<addrinfo, AddressListDeleter> addresses(found);
  for (const addrinfo* entry = found; entry != nullptr;
       entry = entry->ai_next) {
    fd = socket(entry->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    timeval bound{ReadBoundSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    if (connect(fd, entry->ai_addr, entry->ai_addrlen) == 0) break;
    close(fd);
    fd = -1;
  }
  if (fd >= 0) greeting = ReadLine();
}

RawSession::~RawSession() {
  if (fd < 0) return;
  Command("QUIT");
  close(fd);
}

std::string RawSession::Command(const std::string& command) {
  if (fd < 0) return "";
  std::string line = command + "\r\n";
  size_t sent = 0;
  while (sent < line.size()) {
    ssize_t count =
        send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (count <= 0) return "";
    sent += static_cast<size_t>(count);
  }
  return ReadLine();
}

std::string RawSession::List(const std::string& command) {
  if (!Command(command).starts_with("2")) return "";
  std::string lines;
  for (std::string line = ReadLine(); !line.empty() && line != ".\r\n";
       line = ReadLine()) {
    if (line.starts_with(".")) line.erase(0, 1);
    lines += line.substr(0, line.size() - 2) + "\n";
  }
  return lines;
}

std::string RawSession::ReadLine() {
  std::string line;
  char c = 0;
  while (!line.ends_with("\r\n")) {
    ssize_t count = recv(fd, &c, 1, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return "";
    line.push_back(c);
  }
  return line;
}
