#include "tests/support/ScriptedServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>

#include "platform/Deflate.h"

namespace {

// Every wait of the server is bounded, so a test whose client misbehaves
// fails instead of hanging.
constexpr int WaitMilliseconds = 20000;

// A repeated pattern goes out in blocks of about this many bytes.
constexpr size_t RepeatBlockSize = 65536;

bool WaitReadable(int fd, int milliseconds = WaitMilliseconds) {
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, milliseconds) > 0;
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

// Binds `fd` to a port the kernel picks on 127.0.0.1 (or ::1); returns it.
int BindLoopback(int fd, bool ipv6) {
  sockaddr_storage address{};
  socklen_t length;
  if (ipv6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = in6addr_loopback;
    length = sizeof *v6;
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof *v4;
  }
  bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                    : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

}  // namespace

// One accepted connection, plain or TLS, and from a step on perhaps
// compressed in what it reads.
class ScriptedServer::Connection {
 public:
  Connection(int socketFd, SSL* session) : fd(socketFd), ssl(session) {}
  ~Connection() {
    if (ssl != nullptr) SSL_free(ssl);
    close(fd);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool Readable() {
    return (ssl != nullptr && SSL_pending(ssl) > 0) ||
           (inflater != nullptr && inflater->InflatePending()) ||
           WaitReadable(fd);
  }
  // Plain bytes of what the client sent: inflated once it compresses.
  ssize_t Read(char* buffer, size_t size) {
    if (inflater == nullptr) return RawRead(buffer, size);
    for (;;) {
      if (inflater->InflatePending()) {
        long count = inflater->Inflate(buffer, static_cast<long>(size));
        if (count != 0) return count;
      }
      char raw[4096];
      ssize_t count = RawRead(raw, sizeof raw);
      if (count <= 0) return count;
      inflater->Feed(std::string_view(raw, static_cast<size_t>(count)));
    }
  }
  ssize_t RawRead(char* buffer, size_t size) {
    if (ssl == nullptr) return recv(fd, buffer, size, 0);
    int count = SSL_read(ssl, buffer, static_cast<int>(size));
    ERR_clear_error();
    return count;
  }
  // Goes on in TLS from here, with the certificate of `context`.
  bool StartTls(SSL_CTX* context) {
    ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    int accepted = SSL_accept(ssl);
    ERR_clear_error();
    return accepted == 1;
  }
  ssize_t Write(const char* bytes, size_t size) {
    if (ssl == nullptr) return send(fd, bytes, size, MSG_NOSIGNAL);
    int count = SSL_write(ssl, bytes, static_cast<int>(size));
    ERR_clear_error();
    return count;
  }
  void EndWriting() {
    if (ssl != nullptr) SSL_shutdown(ssl);
    shutdown(fd, SHUT_WR);
  }

  int fd;
  SSL* ssl;
  std::unique_ptr<Deflate> inflater;
};

ScriptedServer::ScriptedServer(std::vector<Step> steps)
    : ScriptedServer(std::move(steps), Options{}) {}

ScriptedServer::ScriptedServer(std::vector<Step> steps, Options chosen)
    : script(std::move(steps)), options(chosen) {
  if (!options.tlsCertificate.empty()) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(context, options.tlsCertificate.c_str());
    SSL_CTX_use_PrivateKey_file(context, options.tlsKey.c_str(),
                                SSL_FILETYPE_PEM);
    tlsContext = context;
  }
  int family = options.ipv6 ? AF_INET6 : AF_INET;
  listener = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int reuse = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  port = BindLoopback(listener, options.ipv6);
  listen(listener, 4);
  if (pipe2(wake, O_CLOEXEC) != 0) wake[0] = wake[1] = -1;
  worker = std::thread([this] { Serve(); });
}

ScriptedServer::~ScriptedServer() {
  StopWaiting();
  if (worker.joinable()) worker.join();
  close(listener);
  if (wake[0] >= 0) close(wake[0]);
  if (wake[1] >= 0) close(wake[1]);
  SSL_CTX_free(static_cast<SSL_CTX*>(tlsContext));
}

std::string ScriptedServer::Received() {
  if (worker.joinable()) worker.join();
  return ReceivedSoFar();
}

std::string ScriptedServer::ReceivedSoFar() {
  std::lock_guard<std::mutex> guard(lock);
  return received;
}

bool ScriptedServer::WaitReceived(std::string_view text,
                                  std::chrono::seconds bound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (ReceivedSoFar().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

int ScriptedServer::Connections() {
  StopWaiting();
  if (worker.joinable()) worker.join();
  std::lock_guard<std::mutex> guard(lock);
  return connections;
}

bool ScriptedServer::Pause(int milliseconds) {
  // A stop request ends the pause, and the session with it.
  pollfd entry{wake[0], POLLIN, 0};
  return poll(&entry, 1, milliseconds) == 0;
}

void ScriptedServer::StopWaiting() {
  if (wake[1] < 0) return;
  char byte = 1;
  ssize_t ignored = write(wake[1], &byte, 1);
  (void)ignored;
}

void ScriptedServer::Serve() {
  for (int session = 0; session < options.sessions; ++session) {
    pollfd waits[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
    if (poll(waits, 2, WaitMilliseconds) <= 0) return;
    // A client that connected before the stop is still served.
    if ((waits[0].revents & POLLIN) == 0) return;
    int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    {
      std::lock_guard<std::mutex> guard(lock);
      ++connections;
    }
    int noDelay = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    sentTotal = 0;
    dropAfter = static_cast<size_t>(session) < options.dropAfterEach.size()
                    ? options.dropAfterEach[static_cast<size_t>(session)]
                    : options.dropAfter;
    SSL* ssl = nullptr;
    if (tlsContext != nullptr && !options.tlsOnStartTls) {
      ssl = SSL_new(static_cast<SSL_CTX*>(tlsContext));
      SSL_set_fd(ssl, client);
      timeval wait{5, 0};
      setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      int accepted = SSL_accept(ssl);
      ERR_clear_error();
      if (accepted != 1) {
        // The client refused the certificate: nothing more is said.
        Connection refused(client, ssl);
        continue;
      }
    }
    Connection connection(client, ssl);
    ServeSession(connection);
  }
}

bool ScriptedServer::SendReply(Connection& client, const Step& step,
                               uint32_t& random) {
  bool started = false;
  if (!SendBytes(client, step.reply, started, random)) return false;
  if (step.repeat > 0 && !step.pattern.empty()) {
    size_t perBlock =
        std::max<size_t>(1, RepeatBlockSize / step.pattern.size());
    std::string block;
    for (size_t i = 0; i < std::min(perBlock, step.repeat); ++i)
      block += step.pattern;
    // The run of '#' in a numbered pattern takes each repetition's number.
    size_t mark = step.numbered ? step.pattern.find('#') : std::string::npos;
    size_t width = mark == std::string::npos
                       ? 0
                       : step.pattern.find_first_not_of('#', mark) - mark;
    uint64_t number = 0;
    for (size_t left = step.repeat; left > 0;) {
      size_t count = std::min(perBlock, left);
      for (size_t i = 0; width > 0 && i < count; ++i, ++number) {
        uint64_t digits = number;
        for (size_t d = width; d-- > 0; digits /= 10) {
          block[i * step.pattern.size() + mark + d] =
              static_cast<char>('0' + digits % 10);
        }
      }
      if (!SendBytes(
              client,
              std::string_view(block).substr(0, count * step.pattern.size()),
              started, random)) {
        return false;
      }
      left -= count;
    }
  }
  if (!SendBytes(client, step.tail, started, random)) return false;
  std::string_view trickled = step.trickled;
  while (!trickled.empty()) {
    if (!Pause(step.trickleMilliseconds)) return false;
    std::string_view piece = trickled.substr(0, step.trickleSize);
    if (!SendBytes(client, piece, started, random)) return false;
    trickled.remove_prefix(piece.size());
  }
  return true;
}

bool ScriptedServer::SendBytes(Connection& client, std::string_view bytes,
                               bool& started, uint32_t& random) {
  size_t at = 0;
  while (at < bytes.size()) {
    // Every segment after the first of a reply arrives as one of its own.
    if (options.segmentSize > 0 && started) WaitDelivered(client.fd);
    size_t piece = bytes.size() - at;
    if (options.segmentSize > 0) {
      size_t largest = options.segmentSize;
      if (options.randomSeed != 0) {
        random = random * 1103515245u + 12345u;
        largest = 1 + (random >> 8) % options.segmentSize;
      }
      piece = std::min(piece, largest);
    }
    piece = std::min(piece, dropAfter - sentTotal);
    if (piece > 0) {
      ssize_t written = client.Write(bytes.data() + at, piece);
      if (written <= 0) return false;
      piece = static_cast<size_t>(written);
    }
    started = true;
    at += piece;
    sentTotal += piece;
    if (sentTotal >= dropAfter) return false;
  }
  return true;
}

void ScriptedServer::ServeSession(Connection& client) {
  uint32_t random = options.randomSeed;
  std::string sessionBytes;
  size_t consumed = 0;
  auto readMore = [&]() {
    if (!client.Readable()) return false;
    char chunk[65536];
    ssize_t count = client.Read(chunk, sizeof chunk);
    if (count <= 0) return false;
    sessionBytes.append(chunk, static_cast<size_t>(count));
    std::lock_guard<std::mutex> guard(lock);
    received.append(chunk, static_cast<size_t>(count));
    return true;
  };

  bool open = script.empty() || SendReply(client, script[0], random);
  for (size_t step = 1; open && step < script.size(); ++step) {
    const std::string& until = script[step].until;
    size_t found;
    while ((found = sessionBytes.find(until, consumed)) == std::string::npos) {
      if (!readMore()) return;
    }
    consumed = found + until.size();
    if (script[step].delayMilliseconds > 0)
      usleep(script[step].delayMilliseconds * 1000);
    open = SendReply(client, script[step], random);
    if (open && script[step].startTls) {
      timeval wait{5, 0};
      setsockopt(client.fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      open = client.StartTls(static_cast<SSL_CTX*>(tlsContext));
    }
    // What the client sends after this reply is deflated.
    if (open && script[step].startsCompression) client.inflater = Deflate::Start();
  }
  while (open && options.answer) {
    size_t found;
    while ((found = sessionBytes.find("\r\n", consumed)) == std::string::npos) {
      if (!readMore()) return;
    }
    std::string command = sessionBytes.substr(consumed, found - consumed);
    consumed = found + 2;
    std::string reply = options.answer(command);
    if (reply.empty()) break;
    open = SendReply(client, Reply(reply), random);
  }
  // The server's side ends here, unless it is to keep still; a client that
  // asks for more reads the end of the connection. What it still sends is
  // recorded until it closes.
  if (!options.silentAtEnd) client.EndWriting();
  while (readMore()) {
  }
}

int ClosedPort() {
  int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port = BindLoopback(probe, false);
  close(probe);
  return port;
}
