#include "tests/integration/RecordingRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

constexpr auto EndBound = std::chrono::seconds(20);
constexpr size_t BlockSize = 65536;

// Sends all of `bytes`; false when the peer is gone.
bool SendAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

// Bytes go on at once: a relay that waited to fill its segments would
// put a delay into every exchange.
void SendAtOnce(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int ConnectTo(const std::string& host, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return -1;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  SendAtOnce(fd);
  return fd;
}

}  // namespace

RecordingRelay::RecordingRelay(const std::string& serverHost, int toPort)
    : host(serverHost), serverPort(toPort) {
  if (pipe2(wake, O_CLOEXEC) != 0) return;
  listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener, 4) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) !=
          0) {
    return;
  }
  port = ntohs(address.sin_port);
  worker = std::thread([this] { Serve(); });
}

RecordingRelay::~RecordingRelay() {
  if (wake[1] >= 0) {
    char byte = 0;
    (void)!write(wake[1], &byte, 1);
  }
  if (worker.joinable()) worker.join();
  for (int fd : {listener, wake[0], wake[1]})
    if (fd >= 0) close(fd);
}

std::string RecordingRelay::Received() {
  std::unique_lock<std::mutex> held(lock);
  ended.wait_for(held, EndBound, [this] { return sessionsUnderWay == 0; });
  std::string taken;
  taken.swap(received);
  return taken;
}

void RecordingRelay::Serve() {
  for (;;) {
    pollfd waits[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (waits[1].revents != 0) return;
    int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    SendAtOnce(client);
    {
      std::lock_guard<std::mutex> held(lock);
      ++sessionsUnderWay;
    }
    Pass(client);
    close(client);
    {
      std::lock_guard<std::mutex> held(lock);
      --sessionsUnderWay;
    }
    ended.notify_all();
  }
}

// One client's session, until either side ends it or the relay is told to
// stop. Sessions take turns: a run of the program opens one connection.
void RecordingRelay::Pass(int client) {
  int upstream = ConnectTo(host, serverPort);
  if (upstream < 0) return;
  char block[BlockSize];
  for (bool open = true; open;) {
    pollfd waits[3] = {
        {client, POLLIN, 0}, {upstream, POLLIN, 0}, {wake[0], POLLIN, 0}};
    if (poll(waits, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (waits[2].revents != 0) break;
    for (int side = 0; side < 2 && open; ++side) {
      if (waits[side].revents == 0) continue;
      int from = waits[side].fd;
      // A server that sends a reply in two writes holds the second until
      // the first is acknowledged: acknowledge at once, as the program
      // itself does.
      int on = 1;
      setsockopt(from, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
      ssize_t count = recv(from, block, sizeof block, 0);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) {
        open = false;
        break;
      }
      if (from == client) {
        std::lock_guard<std::mutex> held(lock);
        received.append(block, static_cast<size_t>(count));
      }
      open = SendAll(from == client ? upstream : client, block,
                     static_cast<size_t>(count));
    }
  }
  close(upstream);
}
