#pragma once

#include <cstdint>
#include <memory>
#include <string>

// One TLS client session on a connected non-blocking socket, for the socket
// library. Only platform/*.cpp include this header.
class TlsSession {
 public:
  // What Read and Write give when the socket must become readable (or
  // writable) before the call can go on.
  static constexpr long WantRead = -2;
  static constexpr long WantWrite = -3;

  // Runs the handshake on the connected socket `fd`: TLS 1.2 or newer, the
  // server name sent as SNI, the certificate checked against the system's
  // trust store (or only against `caFile` when it is not empty) and against
  // `peerName` (a host name, or an address when it is one). The whole
  // handshake may take `milliseconds` (negative: no bound). Null on
  // failure, with `reason` in the TLS library's words, "interrupted" when a
  // break signal ended the wait, or why the TLS library, loaded by the
  // first Start, could not be loaded.
  static std::unique_ptr<TlsSession> Start(int fd, const std::string& caFile,
                                           const std::string& peerName,
                                           int64_t milliseconds,
                                           std::string& reason);
  ~TlsSession();
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  // Bytes read (at most `length`), 0 when the peer has closed, -1 on error,
  // or WantRead / WantWrite.
  long Read(void* buffer, long length);
  // Bytes written, -1, or WantRead / WantWrite (then call again with the
  // same bytes).
  long Write(const void* bytes, long length);
  // Says goodbye to the peer (close_notify); the socket stays open.
  void Shutdown();

 private:
  struct Handles;
  explicit TlsSession(std::unique_ptr<Handles> handles);
  std::unique_ptr<Handles> handles;
};
