#include "tests/support/ScriptedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <linux/sockios.h>

#include <algorithm>
#include <chrono>
#include <cerrno>

namespace {

// Every wait of the server is bounded, so a test whose client misbehaves
// fails instead of hanging.
constexpr int WaitMilliseconds = 20000;

bool WaitReadable(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, WaitMilliseconds) > 0;
}

// Waits until the kernel has handed everything sent so far to the peer, so
// that the next segment arrives as a segment of its own.
void WaitDelivered(int fd) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int queued = 0;
  while (ioctl(fd, SIOCOUTQ, &queued) == 0 && queued > 0 &&
         std::chrono::steady_clock::now() < deadline) {
    usleep(100);
  }
  usleep(200);
}

}  // namespace

ScriptedServer::ScriptedServer(std::vector<Step> steps)
    : ScriptedServer(std::move(steps), Options{}) {}

ScriptedServer::ScriptedServer(std::vector<Step> steps, Options chosen)
    : script(std::move(steps)), options(chosen) {
  listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int reuse = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;  // the kernel picks a free port
  bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listener, 4);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  worker = std::thread([this] { Serve(); });
}

ScriptedServer::~ScriptedServer() {
  if (worker.joinable()) worker.join();
  close(listener);
}

std::string ScriptedServer::Received() {
  if (worker.joinable()) worker.join();
  std::lock_guard<std::mutex> guard(lock);
  return received;
}

std::vector<size_t> ScriptedServer::ReadSizes() {
  if (worker.joinable()) worker.join();
  std::lock_guard<std::mutex> guard(lock);
  return readSizes;
}

void ScriptedServer::Serve() {
  for (int session = 0; session < options.sessions; ++session) {
    if (!WaitReadable(listener)) return;
    int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    int noDelay = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    sentTotal = 0;
    ServeSession(client);
    close(client);
  }
}

bool ScriptedServer::SendReply(int client, const std::string& bytes, uint32_t& random) {
  size_t at = 0;
  while (at < bytes.size()) {
    size_t piece = bytes.size() - at;
    if (options.segmentSize > 0) {
      size_t largest = options.segmentSize;
      if (options.randomSeed != 0) {
        random = random * 1103515245u + 12345u;
        largest = 1 + (random >> 8) % options.segmentSize;
      }
      piece = std::min(piece, largest);
    }
    piece = std::min(piece, options.dropAfter - sentTotal);
    if (piece > 0 && send(client, bytes.data() + at, piece, MSG_NOSIGNAL) < 0) {
      return false;
    }
    at += piece;
    sentTotal += piece;
    if (sentTotal >= options.dropAfter) return false;
    if (options.segmentSize > 0 && at < bytes.size()) WaitDelivered(client);
  }
  return true;
}

void ScriptedServer::ServeSession(int client) {
  uint32_t random = options.randomSeed;
  std::string sessionBytes;
  size_t consumed = 0;
  auto readMore = [&]() {
    if (!WaitReadable(client)) return false;
    char chunk[65536];
    ssize_t count = recv(client, chunk, sizeof chunk, 0);
    if (count <= 0) return false;
    sessionBytes.append(chunk, static_cast<size_t>(count));
    std::lock_guard<std::mutex> guard(lock);
    received.append(chunk, static_cast<size_t>(count));
    readSizes.push_back(static_cast<size_t>(count));
    return true;
  };

  bool open = script.empty() || SendReply(client, script[0].reply, random);
  for (size_t step = 1; open && step < script.size(); ++step) {
    const std::string& until = script[step].until;
    size_t found;
    while ((found = sessionBytes.find(until, consumed)) == std::string::npos) {
      if (!readMore()) return;
    }
    consumed = found + until.size();
    open = SendReply(client, script[step].reply, random);
  }
  // The server's side ends here; a client that asks for more reads the end
  // of the connection. What it still sends is recorded until it closes.
  shutdown(client, SHUT_WR);
  while (readMore()) {
  }
}

int ClosedPort() {
  int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  return ntohs(address.sin_port);
}
