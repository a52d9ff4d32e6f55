#include "platform/TlsSession.h"

#include <arpa/inet.h>
#include <signal.h>

#include <cstring>

#include "platform/OpenSsl.h"
#include "platform/TlsFailure.h"
#include "platform/Waiting.h"

namespace {

bool IsAddress(const std::string& name) {
  // A NUL byte would hide the rest of the name from inet_pton.
  if (name.find('\0') != std::string::npos) return false;
  unsigned char bytes[16];
  return inet_pton(AF_INET, name.c_str(), bytes) == 1 ||
         inet_pton(AF_INET6, name.c_str(), bytes) == 1;
}

// The first queued TLS library error, or `fallback`.
std::string LibraryReason(const OpenSslCalls& tls, const char* fallback) {
  unsigned long code = tls.ERR_get_error();
  tls.ERR_clear_error();
  if (code == 0) return fallback;
  char text[256];
  tls.ERR_error_string_n(code, text, sizeof text);
  return text;
}

// The name in a failure text: a NUL byte shows as \0, and a very long
// name is cut.
std::string ShownName(const std::string& name) {
  constexpr size_t Longest = 64;
  std::string shown;
  for (char c : name.substr(0, Longest)) {
    if (c == '\0') {
      shown += "\\0";
    } else {
      shown += c;
    }
  }
  if (name.size() > Longest) shown += "...";
  return shown;
}

// Makes the handshake check the server's certificate against `peerName`
// and send it as SNI. False when the TLS library does not take the name:
// the certificate would then be checked against some other name or none,
// and no handshake may begin. An empty name would check none at all.
bool CheckPeerName(const OpenSslCalls& tls, SSL* ssl,
                   const std::string& peerName) {
  if (peerName.empty()) return false;
  X509_VERIFY_PARAM* check = tls.SSL_get0_param(ssl);
  if (IsAddress(peerName)) {
    return tls.X509_VERIFY_PARAM_set1_ip_asc(check, peerName.c_str()) == 1;
  }
  tls.X509_VERIFY_PARAM_set_hostflags(check,
                                      X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  // The length goes with the name, so that a NUL byte inside it is refused
  // instead of ending it early. The server name goes out as SNI.
  return tls.X509_VERIFY_PARAM_set1_host(check, peerName.data(),
                                         peerName.size()) == 1 &&
         tls.SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME,
                      TLSEXT_NAMETYPE_host_name,
                      const_cast<char*>(peerName.c_str())) == 1;
}

// The first record header the server sent, as the TLS library reads it.
struct FirstRecord {
  bool seen = false;
  unsigned char bytes[SSL3_RT_HEADER_LENGTH] = {};
};

void NoteFirstRecord(int written, int /*version*/, int contentType,
                     const void* bytes, size_t length, SSL* /*ssl*/,
                     void* first) {
  auto* record = static_cast<FirstRecord*>(first);
  if (written != 0 || contentType != SSL3_RT_HEADER || record->seen ||
      length < SSL3_RT_HEADER_LENGTH) {
    return;
  }
  record->seen = true;
  std::memcpy(record->bytes, bytes, SSL3_RT_HEADER_LENGTH);
}

// A news server's greeting begins with three digits; no TLS record does
// (its first byte is a content type below 0x20).
bool LooksLikeStatusLine(const FirstRecord& record) {
  if (!record.seen) return false;
  for (int i = 0; i < 3; ++i) {
    if (record.bytes[i] < '0' || record.bytes[i] > '9') return false;
  }
  return true;
}

}  // namespace

struct TlsSession::Handles {
  explicit Handles(const OpenSslCalls& calls) : tls(calls) {}
  ~Handles() {
    if (ssl != nullptr) tls.SSL_free(ssl);
    if (context != nullptr) tls.SSL_CTX_free(context);
  }
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;

  const OpenSslCalls& tls;
  SSL_CTX* context = nullptr;
  SSL* ssl = nullptr;
};

TlsSession::TlsSession(std::unique_ptr<Handles> owned)
    : handles(std::move(owned)) {}

TlsSession::~TlsSession() = default;

std::unique_ptr<TlsSession> TlsSession::Start(int fd, const std::string& caFile,
                                              const std::string& peerName,
                                              int64_t milliseconds,
                                              std::string& reason) {
  // The TLS library writes to the socket without MSG_NOSIGNAL; a server
  // that goes away must not kill the program.
  signal(SIGPIPE, SIG_IGN);
  const OpenSslCalls* calls = OpenSsl(reason);
  if (calls == nullptr) return nullptr;
  const OpenSslCalls& tls = *calls;
  auto handles = std::make_unique<Handles>(tls);
  SSL_CTX* context = handles->context =
      tls.SSL_CTX_new(tls.TLS_client_method());
  if (context == nullptr) {
    reason = LibraryReason(tls, "cannot set up TLS");
    return nullptr;
  }
  tls.SSL_CTX_ctrl(context, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION,
                   nullptr);
  tls.SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  // News servers often close without a TLS goodbye; the reply's own end
  // marks show whether anything was cut off.
  tls.SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
  bool trusted = caFile.empty()
                     ? tls.SSL_CTX_set_default_verify_paths(context) == 1
                     : tls.SSL_CTX_load_verify_locations(
                           context, caFile.c_str(), nullptr) == 1;
  if (!trusted) {
    reason = LibraryReason(tls, "cannot read the trusted certificates");
    return nullptr;
  }

  SSL* ssl = handles->ssl = tls.SSL_new(context);
  if (ssl == nullptr || tls.SSL_set_fd(ssl, fd) != 1) {
    reason = LibraryReason(tls, "cannot set up TLS");
    return nullptr;
  }
  if (!CheckPeerName(tls, ssl, peerName)) {
    reason =
        "cannot check the certificate against the name " + ShownName(peerName);
    tls.ERR_clear_error();
    return nullptr;
  }
  FirstRecord first;
  tls.SSL_set_msg_callback(ssl, NoteFirstRecord);
  tls.SSL_ctrl(ssl, SSL_CTRL_SET_MSG_CALLBACK_ARG, 0, &first);
  // The socket does not block: the handshake waits for each of its steps,
  // all within one bound, so a server that trickles it cannot stretch it.
  int64_t deadline =
      milliseconds < 0 ? -1 : MonotonicMilliseconds() + milliseconds;
  for (;;) {
    int done = tls.SSL_connect(ssl);
    if (done == 1) break;
    int error = tls.SSL_get_error(ssl, done);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
      long verdict = tls.SSL_get_verify_result(ssl);
      reason = verdict != X509_V_OK
                   ? tls.X509_verify_cert_error_string(verdict)
                   : LibraryReason(tls, "TLS handshake failed");
      if (LooksLikeStatusLine(first)) reason = PlainTextPeer;
      tls.ERR_clear_error();
      return nullptr;
    }
    WaitResult waited = WaitForDescriptor(fd, error == SSL_ERROR_WANT_WRITE,
                                          MillisecondsLeft(deadline));
    if (waited == WaitResult::Ready) continue;
    tls.ERR_clear_error();
    reason = waited == WaitResult::TimedOut      ? "no TLS handshake in time"
             : waited == WaitResult::Interrupted ? "interrupted"
                                                 : "TLS handshake failed";
    return nullptr;
  }
  // `first` ends here; the session lives on.
  tls.SSL_set_msg_callback(ssl, nullptr);
  return std::unique_ptr<TlsSession>(new TlsSession(std::move(handles)));
}

namespace {

long Failure(int error) {
  switch (error) {
    case SSL_ERROR_WANT_READ:
      return TlsSession::WantRead;
    case SSL_ERROR_WANT_WRITE:
      return TlsSession::WantWrite;
    case SSL_ERROR_ZERO_RETURN:
      return 0;
    default:
      return -1;
  }
}

}  // namespace

long TlsSession::Read(void* buffer, long length) {
  const OpenSslCalls& tls = handles->tls;
  int count = tls.SSL_read(handles->ssl, buffer, static_cast<int>(length));
  if (count > 0) return count;
  long result = Failure(tls.SSL_get_error(handles->ssl, count));
  tls.ERR_clear_error();
  return result;
}

long TlsSession::Write(const void* bytes, long length) {
  const OpenSslCalls& tls = handles->tls;
  int count = tls.SSL_write(handles->ssl, bytes, static_cast<int>(length));
  if (count > 0) return count;
  long result = Failure(tls.SSL_get_error(handles->ssl, count));
  tls.ERR_clear_error();
  // A write never ends the session cleanly.
  return result == 0 ? -1 : result;
}

void TlsSession::Shutdown() {
  handles->tls.SSL_shutdown(handles->ssl);
  handles->tls.ERR_clear_error();
}
