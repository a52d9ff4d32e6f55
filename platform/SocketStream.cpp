#include "platform/SocketStream.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/Break.h"
#include "platform/Deflate.h"
#include "platform/Secret.h"
#include "platform/TlsSession.h"
#include "platform/Waiting.h"

namespace {

// How much is read from the peer at once, and how much is gathered before
// it goes out without waiting for a receive.
constexpr size_t ReadAheadSize = 64 * 1024;
constexpr size_t GatherSize = 64 * 1024;

// A bound that starts with the first wait of a call: a call that never
// waits never reads the clock.
class WaitBound {
 public:
  explicit WaitBound(int64_t milliseconds) : bound(milliseconds) {}
  WaitResult Wait(int fd, bool forWriting) {
    if (bound >= 0 && deadline < 0) deadline = MonotonicMilliseconds() + bound;
    return WaitForDescriptor(fd, forWriting,
                             bound < 0 ? -1 : MillisecondsLeft(deadline));
  }

 private:
  int64_t bound;
  int64_t deadline = -1;
};

}  // namespace

SocketStream::SocketStream(int descriptor)
    : fd(descriptor), inbox(ReadAheadSize) {
  // Room for all that is gathered, so that the gathered text never moves
  // and leaves no copy behind.
  outbox.reserve(GatherSize);
}

SocketStream::~SocketStream() { WipeSecret(outbox); }

bool SocketStream::Send(std::string_view bytes, int& error) {
  if (outbox.size() + bytes.size() > GatherSize && !Flush(error)) return false;
  if (bytes.size() >= GatherSize) return Deliver(bytes, error);
  outbox.append(bytes);
  return true;
}

bool SocketStream::Flush(int& error) {
  if (outbox.empty()) return true;
  bool sent = Deliver(outbox, error);
  // A command may carry a password.
  WipeSecret(outbox);
  return sent;
}

bool SocketStream::Deliver(std::string_view bytes, int& error) {
  if (deflate == nullptr) return WriteAll(bytes, error);
  // One burst, one sync flush: the server can inflate all of it at once.
  compressed.clear();
  if (!deflate->Compress(bytes, compressed)) {
    error = EIO;
    return false;
  }
  return WriteAll(compressed, error);
}

long SocketStream::Receive(char* buffer, long length, int& error) {
  if (length <= 0) return 0;
  if (BreakSignal() != 0) {
    error = EINTR;
    return -1;
  }
  if (deflate != nullptr) return ReceiveInflated(buffer, length, error);
  if (!HasReadAhead()) {
    // What was gathered must reach the peer before its answer is awaited; a
    // peer that has gone shows in the read that follows.
    int ignored = 0;
    Flush(ignored);
    long count = ReadSome(inbox.data(), static_cast<long>(inbox.size()), error);
    if (count <= 0) return count;
    inboxStart = 0;
    inboxEnd = static_cast<size_t>(count);
  }
  return HandOut(buffer, length);
}

long SocketStream::HandOut(char* buffer, long length) {
  size_t count = std::min(static_cast<size_t>(length), inboxEnd - inboxStart);
  std::memcpy(buffer, inbox.data() + inboxStart, count);
  inboxStart += count;
  return static_cast<long>(count);
}

size_t SocketStream::ReceivedAhead() {
  if (deflate != nullptr && !HasReadAhead() && deflate->InflatePending()) {
    // A failed stream inflates nothing here; the next Receive reports it.
    long count =
        deflate->Inflate(inbox.data(), static_cast<long>(inbox.size()));
    if (count > 0) {
      inboxStart = 0;
      inboxEnd = static_cast<size_t>(count);
    }
  }
  return inboxEnd - inboxStart;
}

long SocketStream::ReceiveInflated(char* buffer, long length, int& error) {
  // Plain bytes inflated ahead come first.
  if (HasReadAhead()) return HandOut(buffer, length);
  for (;;) {
    if (deflate->InflatePending()) {
      long count = deflate->Inflate(buffer, length);
      if (count == Deflate::InflateFailed) {
        error = EBADMSG;
        return -1;
      }
      if (count > 0) return count;
    }
    int ignored = 0;
    Flush(ignored);
    long count =
        ReadSome(inbox.data(), static_cast<long>(inbox.size()), error);
    if (count <= 0) return count;
    deflate->Feed(std::string_view(inbox.data(), static_cast<size_t>(count)));
  }
}

void SocketStream::DropReadAhead() {
  // Compressed bytes are fed to the inflater as they come; only plain bytes
  // that ReceivedAhead inflated wait here.
  inboxStart = inboxEnd = 0;
}

void SocketStream::StartTls(std::unique_ptr<TlsSession> session) {
  DropReadAhead();
  tls = std::move(session);
}

bool SocketStream::StartCompression(std::string_view received) {
  deflate = Deflate::Start();
  if (deflate == nullptr) return false;
  deflate->Feed(received);
  deflate->Feed(std::string_view(inbox.data() + inboxStart,
                                 inboxEnd - inboxStart));
  DropReadAhead();
  return true;
}

void SocketStream::Shutdown() {
  int ignored = 0;
  Flush(ignored);
  if (tls != nullptr) tls->Shutdown();
}

void SocketStream::ExpectAnswers(uint32_t due, uint64_t read,
                                 bool closeFollows) {
  if (due > 1 && !severalDue) {
    severalDue = true;
    ahead.readBefore = read;
    ahead.bytesBefore = ahead.bytesRead;
  }
  ahead.due = due;
  ahead.read = read;
  ahead.closeFollows = closeFollows;
}

bool SocketStream::QuickAckWanted() {
  if (ahead.read > 0 && !segmentKnown) {
    // Looked up once, when the answers' size first counts: the largest
    // segment the peer was told it may send. Its server holds a short
    // write back until it has that much; this side's own segment size can
    // be half of it (bounded by half the peer's window at the start), and
    // replies between the two would wait for a delayed acknowledgement.
    segmentKnown = true;
    tcp_info info {};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0) {
      segmentSize = info.tcpi_advmss;
    }
  }
  return WantsQuickAck(ahead, segmentSize);
}

void SocketStream::AskQuickAck() {
  // An acknowledgement that was held back goes now, and so does the one
  // for what arrives next. TLS reads the same socket.
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
  quickAckOn = true;
}

void SocketStream::DelayAcks() {
  int off = 0;
  ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &off, sizeof off);
  quickAckOn = false;
}

void SocketStream::AcknowledgeNow() {
  // What arrived is acknowledged now; what arrives next waits for the
  // usual delay again, so that it too can gather.
  AskQuickAck();
  DelayAcks();
}

long SocketStream::ReadSome(char* buffer, long length, int& error) {
  WaitBound bound(receiveMilliseconds);
  // How long the peer's replies may gather (while a quick acknowledgement
  // is wanted) or the peer stay silent (while it is not) before the first
  // wait acknowledges what arrived; a wanted one without a hold is asked
  // for at once.
  uint32_t holdFor = 0;
  if (QuickAckWanted()) {
    holdFor = hold.Before(ahead, MonotonicMicroseconds());
    if (holdFor == 0) AskQuickAck();
  } else {
    // The kernel would go on acknowledging every segment at once, and the
    // server would send every reply in a segment of its own.
    if (quickAckOn) DelayAcks();
    holdFor = SilenceBeforeAck(ahead);
  }
  // Until a wait asks for it, nothing here has asked for an acknowledgement
  // of what arrived.
  bool holding = holdFor > 0;
  for (;;) {
    bool forWriting = false;
    long count = 0;
    if (tls != nullptr) {
      count = tls->Read(buffer, length);
      if (count < 0 && count != TlsSession::WantRead &&
          count != TlsSession::WantWrite) {
        error = EIO;
        return -1;
      }
      forWriting = count == TlsSession::WantWrite;
    } else {
      count = static_cast<long>(
          ::recv(fd, buffer, static_cast<size_t>(length), MSG_DONTWAIT));
      if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK &&
          errno != EINTR) {
        error = errno;
        return -1;
      }
    }
    if (count >= 0) {
      ahead.bytesRead += static_cast<uint64_t>(count);
      return count;
    }
    if (holding) {
      if (holdFor > 0 && !forWriting) {
        uint32_t span = std::exchange(holdFor, 0);
        if (ReadableWithin(fd, span)) continue;
      }
      // Bytes that came in the hold may not be enough to read on (part of
      // a TLS record); no wait goes without the acknowledgement.
      holding = false;
      AcknowledgeNow();
    }
    WaitResult waited = bound.Wait(fd, forWriting);
    if (waited != WaitResult::Ready) {
      error = WaitError(waited, EWOULDBLOCK);
      return -1;
    }
  }
}

bool SocketStream::WriteAll(std::string_view bytes, int& error) {
  WaitBound bound(sendMilliseconds);
  while (!bytes.empty()) {
    bool forWriting = true;
    if (tls != nullptr) {
      long sent = tls->Write(bytes.data(), static_cast<long>(bytes.size()));
      if (sent > 0) {
        bytes.remove_prefix(static_cast<size_t>(sent));
        continue;
      }
      if (sent != TlsSession::WantRead && sent != TlsSession::WantWrite) {
        error = EPIPE;
        return false;
      }
      forWriting = sent == TlsSession::WantWrite;
    } else {
      ssize_t sent =
          ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) {
        bytes.remove_prefix(static_cast<size_t>(sent));
        continue;
      }
      if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK &&
          errno != EINTR) {
        error = errno;
        return false;
      }
    }
    WaitResult waited = bound.Wait(fd, forWriting);
    if (waited != WaitResult::Ready) {
      error = WaitError(waited, EWOULDBLOCK);
      return false;
    }
  }
  return true;
}
