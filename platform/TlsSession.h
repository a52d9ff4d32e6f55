#pragma once

#include <memory>
#include <string>

// One TLS client session on a connected socket, for the socket library. Only
// platform/*.cpp include this header.
class TlsSession {
 public:
  // Runs the handshake on the connected socket `fd`: TLS 1.2 or newer, the
  // server name sent as SNI, the certificate checked against the system's
  // trust store (or only against `caFile` when it is not empty) and against
  // `peerName` (a host name, or an address when it is one). Null on
  // failure, with `reason` in the TLS library's words.
  static std::unique_ptr<TlsSession> Start(int fd, const std::string& caFile,
                                           const std::string& peerName,
                                           std::string& reason);
  ~TlsSession();
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  // Bytes read (at most `length`), 0 when the peer has closed, -1 on error.
  long Read(void* buffer, long length);
  // Bytes written, or -1.
  long Write(const void* bytes, long length);
  // Says goodbye to the peer (close_notify); the socket stays open.
  void Shutdown();

 private:
  struct Handles;
  explicit TlsSession(std::unique_ptr<Handles> handles);
  std::unique_ptr<Handles> handles;
};
