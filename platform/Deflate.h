#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// The two streams of a connection after COMPRESS DEFLATE: from the server's
// 206 reply on, every byte each way is part of one raw DEFLATE stream (no
// zlib or gzip framing) that lasts until the connection closes. Owns the
// compressor and the decompressor (fixed-size states, about 300 KiB
// together) and the received bytes that are not inflated yet; plain text is
// only ever written into the caller's buffers, so the memory a reply costs
// does not depend on how far it inflates. In the program only the socket
// library (platform/*.cpp) includes this header.
class Deflate {
 public:
  // What Inflate returns for a stream that cannot be inflated.
  static constexpr long InflateFailed = -1;

  // Null when the compression library cannot set up its states.
  static std::unique_ptr<Deflate> Start();
  ~Deflate();
  Deflate(const Deflate&) = delete;
  Deflate& operator=(const Deflate&) = delete;

  // Appends to `wire` the compressed form of `burst` (the commands sent
  // together), ending in a sync flush: the bytes appended let the server
  // inflate the whole burst, and they end in 00 00 FF FF. An empty burst
  // appends nothing. False when the library fails; `wire` may then hold
  // part of the burst, and the stream is unusable.
  bool Compress(std::string_view burst, std::string& wire);

  // Takes compressed bytes as they came off the socket and keeps them until
  // Inflate has used them. Nothing is kept once the stream has failed.
  void Feed(std::string_view received);

  // Inflates the bytes held into `buffer`, at most `length` plain bytes.
  // Returns the count, or 0 when everything held is inflated and more must
  // be received (InflatePending() is then false), or InflateFailed for a
  // corrupt stream; a failed stream fails every later call. Plain bytes
  // that came before the fault are returned first, so what a stream gives
  // does not depend on how it was split. The stream ending (its final
  // block) is not a failure: the plain bytes before it come out, then 0;
  // any byte received behind the end fails the stream, since nothing
  // follows a DEFLATE stream on this connection.
  long Inflate(void* buffer, long length);

  // True when Inflate has something to give without another Feed: bytes
  // held that are not inflated yet, plain bytes the last call had no room
  // for, or a failure. A receive waits on the socket only when this is
  // false.
  bool InflatePending() const;

  // Compressed bytes held, not inflated yet: at most what Feed was given.
  size_t HeldBytes() const { return held.size() - heldFrom; }

  // The received stream has reached its final block.
  bool StreamEnded() const { return ended; }

 private:
  struct Streams;  // the library's two states
  explicit Deflate(std::unique_ptr<Streams> streams);
  // Lets go of the received bytes once the stream has failed.
  void Drop();

  std::unique_ptr<Streams> streams;
  std::string held;         // received bytes; those before heldFrom are used
  size_t heldFrom = 0;      // first byte of `held` not inflated yet
  bool moreOutput = false;  // the last Inflate filled its buffer
  bool ended = false;
  bool failed = false;
};
