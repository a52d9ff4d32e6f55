// Deflate's receiving side, fed as a receive feeds it: the plain bytes, the
// failure and the stream's end are the same however the stream is cut and
// however little room each call offers; no call gives more than its room
// or holds more than it was given; a failed stream stays failed. A text
// compressed in bursts comes back whole, each burst as soon as its bytes
// have arrived, and a compressed stream cut short gives a prefix of its
// text and waits instead of failing.
//
// Input: a header of HeaderSize bytes, then the text in the cut-point form
// of SplitInput.h. Header byte 0: bit 0 set, the text is compressed in
// bursts (the text's chunks) and the result is the stream; clear, the text
// is the stream as it is. Bit 1 set: the stream is cut short at the
// fraction in bytes 1 and 2. Bytes 3 and 4: the room per call, 1 to
// MaxRoom. Byte 5: the count of points (modulo MaxStreamCuts + 1) at which
// the stream is cut into receives; they are the next two bytes each.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/Require.h"
#include "fuzz/SplitInput.h"
#include "platform/Deflate.h"

namespace {

constexpr size_t HeaderSize = 6;
constexpr size_t MaxRoom = 8192;
constexpr size_t MaxStreamCuts = 32;
constexpr size_t ByteChunkLimit = 4096;

struct Outcome {
  std::string plain;
  bool failed = false;
  bool ended = false;
};

size_t Little16(const uint8_t* at) { return at[0] | (size_t{at[1]} << 8); }

// Feeds the chunks to a fresh receiver in order and drains it after each,
// as a receive does before it waits on the socket; calls `afterChunk(i,
// outcome)` once the chunk `i` has been drained.
template <typename AfterChunk>
Outcome InflateChunks(const std::vector<std::string_view>& chunks, size_t room,
                      AfterChunk&& afterChunk) {
  std::unique_ptr<Deflate> receiver = Deflate::Start();
  Require(receiver != nullptr, "the receiver starts");
  // Exactly `room` bytes, so that a write past the room is caught.
  std::vector<char> block(room);
  const long length = static_cast<long>(room);
  Outcome outcome;
  for (size_t i = 0; i < chunks.size() && !outcome.failed; ++i) {
    receiver->Feed(chunks[i]);
    Require(receiver->HeldBytes() <= chunks[i].size(),
            "a drained receiver holds at most the chunk given since");
    while (receiver->InflatePending()) {
      long got = receiver->Inflate(block.data(), length);
      if (got == Deflate::InflateFailed) {
        outcome.failed = true;
        break;
      }
      Require(got >= 0 && got <= length, "a call gives at most its room");
      if (got == 0) {
        Require(!receiver->InflatePending(),
                "a call that gives nothing leaves nothing pending");
        break;
      }
      outcome.plain.append(block.data(), static_cast<size_t>(got));
    }
    if (outcome.failed) {
      Require(receiver->HeldBytes() == 0, "a failed stream holds nothing");
      receiver->Feed(chunks[i]);
      Require(
          receiver->HeldBytes() == 0 &&
              receiver->Inflate(block.data(), length) == Deflate::InflateFailed,
          "a failed stream stays failed");
    } else {
      Require(receiver->HeldBytes() == 0, "a drained receiver holds nothing");
      Require(receiver->Inflate(block.data(), length) == 0,
              "a drained receiver gives nothing more");
    }
    outcome.ended = receiver->StreamEnded();
    afterChunk(i, outcome);
  }
  return outcome;
}

Outcome InflateChunks(const std::vector<std::string_view>& chunks,
                      size_t room) {
  return InflateChunks(chunks, room, [](size_t, const Outcome&) {});
}

void RequireSame(const Outcome& whole, const Outcome& split) {
  Require(split.plain == whole.plain, "every cut gives the same plain bytes");
  Require(split.failed == whole.failed, "every cut fails alike");
  Require(split.ended == whole.ended, "every cut ends alike");
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The properties of a stream compressed from `bursts` by this program.
void RequireRoundTrip(const std::vector<std::string_view>& bursts,
                      const std::string& stream,
                      const std::vector<size_t>& burstEnds, size_t kept,
                      std::string_view text, const Outcome& whole,
                      size_t room) {
  Require(!whole.failed && !whole.ended,
          "a compressed text inflates without failure or end");
  Require(StartsWith(text, whole.plain),
          "the stream gives a prefix of its text");
  // Each burst ends in a sync flush: once its bytes are in, it is out.
  size_t textEnd = 0;
  for (size_t i = 0; i < bursts.size(); ++i) {
    textEnd += bursts[i].size();
    if (burstEnds[i] <= kept) {
      Require(whole.plain.size() >= textEnd,
              "every burst whose bytes arrived is inflated");
    }
  }
  if (kept < stream.size()) return;
  Require(whole.plain == text, "a round trip gives the text back");
  std::vector<std::string_view> wires;
  size_t from = 0;
  for (size_t end : burstEnds) {
    wires.push_back(std::string_view(stream).substr(from, end - from));
    from = end;
  }
  size_t upTo = 0;
  InflateChunks(wires, room, [&](size_t i, const Outcome& sofar) {
    upTo += bursts[i].size();
    Require(sofar.plain.size() == upTo,
            "a burst inflates whole before the next is sent");
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < HeaderSize) return 0;
  const bool compress = (data[0] & 1) != 0;
  const bool cutShort = (data[0] & 2) != 0;
  const size_t shortAt = Little16(data + 1);
  const size_t room = 1 + Little16(data + 3) % MaxRoom;
  size_t cutCount =
      std::min<size_t>(data[5] % (MaxStreamCuts + 1), (size - HeaderSize) / 2);
  const uint8_t* cutPoints = data + HeaderSize;
  size_t textStart = HeaderSize + 2 * cutCount;
  SplitInput input(data + textStart, size - textStart);

  std::string stream;
  std::vector<size_t> burstEnds;  // where each burst's bytes end in `stream`
  if (compress) {
    std::unique_ptr<Deflate> sender = Deflate::Start();
    Require(sender != nullptr, "the sender starts");
    for (std::string_view burst : input.chunks) {
      Require(sender->Compress(burst, stream), "a burst compresses");
      burstEnds.push_back(stream.size());
    }
  } else {
    stream.assign(input.text);
  }
  size_t kept = cutShort ? shortAt * (stream.size() + 1) >> 16 : stream.size();
  std::string_view wire = std::string_view(stream).substr(0, kept);

  Outcome whole = InflateChunks({wire}, MaxRoom);
  RequireSame(whole,
              InflateChunks(CutAtFractions(wire, cutPoints, cutCount), room));
  if (wire.size() <= ByteChunkLimit) {
    RequireSame(whole, InflateChunks(ByteChunks(wire), room));
  }
  if (compress) {
    RequireRoundTrip(input.chunks, stream, burstEnds, kept, input.text, whole,
                     room);
  }
  return 0;
}
