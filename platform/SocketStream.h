#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/QuickAck.h"

class Deflate;
class TlsSession;

// One connected socket's bytes as the socket library carries them, over a
// non-blocking descriptor: what is sent is gathered and goes out, in one
// write, before the next receive waits (a burst of pipelined commands is
// one segment, not a thousand); what arrives is read ahead in large blocks
// and handed out in the pieces asked for; TLS sits between the two when it
// is on. Every wait has its bound and ends on a break signal. Only
// platform/*.cpp include this header.
class SocketStream {
 public:
  explicit SocketStream(int fd);
  ~SocketStream();
  SocketStream(const SocketStream&) = delete;
  SocketStream& operator=(const SocketStream&) = delete;

  // Takes `bytes` for sending. They go out at the latest with the next
  // Receive that has to wait, Flush or Shutdown; sooner once much is
  // gathered. False when that sending failed (`error` says why).
  bool Send(std::string_view bytes, int& error);
  // Sends what has been gathered. False with `error` when it cannot go.
  bool Flush(int& error);
  // Up to `length` bytes into `buffer`: the count, 0 once the peer has
  // closed, or -1 with `error`: EWOULDBLOCK when nothing came within the
  // receive bound, EINTR after a break signal.
  long Receive(char* buffer, long length, int& error);
  // True when bytes are waiting in the read-ahead.
  bool HasReadAhead() const { return inboxStart < inboxEnd; }
  // How many bytes a Receive would hand out without waiting, looking only
  // at what has arrived already: the read-ahead, or what the compressed
  // bytes held inflate to (those then wait in the read-ahead). Never reads
  // the socket.
  size_t ReceivedAhead();
  // Drops what was read ahead and not handed out yet.
  void DropReadAhead();
  // What the caller expects of the peer from now on: `due` answers, the
  // one being read included, after `read` whole ones so far, and whether
  // the peer closes behind the last. Decides whether a wait asks for what
  // arrives to be acknowledged at once (WantsQuickAck), and how long the
  // peer's replies may gather first (AckHold); until told, every wait asks
  // at once.
  void ExpectAnswers(uint32_t due, uint64_t read, bool closeFollows);

  // From now on the stream speaks TLS through `session`. What was read
  // ahead came before it, in plain text, and is dropped unread.
  void StartTls(std::unique_ptr<TlsSession> session);
  // From now on every byte both ways is one raw DEFLATE stream; `received`
  // are bytes of it that the caller had already taken off the socket. The
  // read-ahead belongs to the stream too. False when the compressor cannot
  // be set up.
  bool StartCompression(std::string_view received);
  // Sends what was gathered and says goodbye to a TLS peer.
  void Shutdown();

  int fd;
  int64_t receiveMilliseconds = -1;  // negative: no bound
  int64_t sendMilliseconds = -1;
  bool connected = false;  // handed over connected by a test

 private:
  // One read from the peer (through TLS when it is on) of up to `length`
  // bytes, waiting within the receive bound.
  long ReadSome(char* buffer, long length, int& error);
  // Whether what arrives should be acknowledged without the usual delay,
  // since that releases what the peer holds back (WantsQuickAck).
  bool QuickAckWanted();
  // Asks for what arrived and what arrives next to be acknowledged at once.
  void AskQuickAck();
  // Lets what arrives wait for the usual delay before it is acknowledged.
  void DelayAcks();
  // Acknowledges what arrived at once, and lets what arrives next wait for
  // the usual delay.
  void AcknowledgeNow();
  // Writes all of `bytes` to the peer, waiting within the send bound.
  bool WriteAll(std::string_view bytes, int& error);
  // Writes `bytes` to the peer through the compressor when it is on.
  bool Deliver(std::string_view bytes, int& error);

  // Up to `length` bytes of the read-ahead into `buffer`.
  long HandOut(char* buffer, long length);
  // Receive through the inflater: plain bytes only ever go into the
  // caller's buffer.
  long ReceiveInflated(char* buffer, long length, int& error);

  std::unique_ptr<TlsSession> tls;
  std::unique_ptr<Deflate> deflate;
  std::string outbox;
  std::string compressed;  // room for a burst's compressed form
  std::vector<char> inbox;  // read ahead: the bytes from inboxStart to inboxEnd
  size_t inboxStart = 0;
  size_t inboxEnd = 0;
  AnswersAhead ahead;
  bool severalDue = false;  // several answers have been due at once
  bool quickAckOn = false;  // the kernel acknowledges every segment at once
  uint32_t segmentSize = 0;  // the peer's segments once looked up; 0: unknown
  bool segmentKnown = false;
  AckHold hold;  // how long replies gather before they are acknowledged
};
