#include "platform/Deflate.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <string>
#include <utility>

namespace {

// A raw stream: no zlib header or checksum, the full 32 KiB window. The
// inflater takes any smaller window the server may have chosen.
constexpr int RawWindowBits = -15;
constexpr int DeflateMemLevel = 8;
// Output space added per deflate call while a burst is compressed.
constexpr size_t CompressStep = 16 * 1024;
// The most one library call is given; its counts are 32 bits wide.
constexpr size_t MaxPerCall = size_t{1} << 30;

}  // namespace

struct Deflate::Streams {
  z_stream out{};
  z_stream in{};
  bool outReady = false;
  bool inReady = false;

  Streams() = default;
  ~Streams() {
    if (outReady) deflateEnd(&out);
    if (inReady) inflateEnd(&in);
  }
  Streams(const Streams&) = delete;
  Streams& operator=(const Streams&) = delete;
};

Deflate::Deflate(std::unique_ptr<Streams> owned) : streams(std::move(owned)) {}

Deflate::~Deflate() = default;

std::unique_ptr<Deflate> Deflate::Start() {
  auto streams = std::make_unique<Streams>();
  streams->outReady =
      deflateInit2(&streams->out, Z_DEFAULT_COMPRESSION, Z_DEFLATED,
                   RawWindowBits, DeflateMemLevel, Z_DEFAULT_STRATEGY) == Z_OK;
  streams->inReady = inflateInit2(&streams->in, RawWindowBits) == Z_OK;
  if (!streams->outReady || !streams->inReady) return nullptr;
  return std::unique_ptr<Deflate>(new Deflate(std::move(streams)));
}

bool Deflate::Compress(std::string_view burst, std::string& wire) {
  z_stream& out = streams->out;
  while (!burst.empty()) {
    size_t piece = std::min(burst.size(), MaxPerCall);
    // The flush comes with the burst's last piece.
    int flush = piece == burst.size() ? Z_SYNC_FLUSH : Z_NO_FLUSH;
    out.next_in = reinterpret_cast<const Bytef*>(burst.data());
    out.avail_in = static_cast<uInt>(piece);
    // A flush is complete once deflate leaves output space unused.
    do {
      size_t at = wire.size();
      wire.resize(at + CompressStep);
      out.next_out = reinterpret_cast<Bytef*>(wire.data() + at);
      out.avail_out = static_cast<uInt>(CompressStep);
      int result = deflate(&out, flush);
      wire.resize(wire.size() - out.avail_out);
      if (result == Z_STREAM_ERROR) return false;
    } while (out.avail_out == 0 || out.avail_in > 0);
    burst.remove_prefix(piece);
  }
  return true;
}

void Deflate::Feed(std::string_view received) {
  if (failed || received.empty()) return;
  if (heldFrom > 0) {
    held.erase(0, heldFrom);
    heldFrom = 0;
  }
  held.append(received);
}

void Deflate::Drop() {
  std::string().swap(held);
  heldFrom = 0;
  moreOutput = false;
}

bool Deflate::InflatePending() const {
  return failed || HeldBytes() > 0 || moreOutput;
}

long Deflate::Inflate(void* buffer, long length) {
  if (failed) return InflateFailed;
  if (length <= 0) return 0;
  if (ended) {
    if (HeldBytes() == 0) return 0;
    failed = true;
    Drop();
    return InflateFailed;
  }
  z_stream& in = streams->in;
  size_t room = std::min(static_cast<size_t>(length), MaxPerCall);
  in.next_out = static_cast<Bytef*>(buffer);
  in.avail_out = static_cast<uInt>(room);
  size_t offered = std::min(HeldBytes(), MaxPerCall);
  in.next_in = reinterpret_cast<const Bytef*>(held.data() + heldFrom);
  in.avail_in = static_cast<uInt>(offered);
  // The library inflates until the input or the room runs out, so a result
  // of 0 below always means that everything held was used.
  int result = inflate(&in, Z_SYNC_FLUSH);
  heldFrom += offered - in.avail_in;
  if (heldFrom == held.size()) {
    held.clear();
    heldFrom = 0;
  }
  long produced = static_cast<long>(room - in.avail_out);
  moreOutput = result == Z_OK && in.avail_out == 0;
  if (result == Z_STREAM_END) {
    ended = true;
    failed = HeldBytes() > 0;
  } else if (result != Z_OK && result != Z_BUF_ERROR) {
    failed = true;  // Z_DATA_ERROR, or Z_MEM_ERROR
  }
  if (failed) Drop();
  if (produced > 0) return produced;
  return failed ? InflateFailed : 0;
}
