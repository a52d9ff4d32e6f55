#pragma once

// Cutting received text into chunks the way a socket may deliver it, and
// feeding the chunks to an incremental parser.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/Bytes.h"

using Chunks = std::vector<std::string_view>;

// The text in two chunks, cut before byte `at`.
inline Chunks CutInTwo(std::string_view text, size_t at) {
  return {text.substr(0, at), text.substr(at)};
}

inline Chunks ChunksOf(std::string_view text, size_t size) {
  Chunks chunks;
  for (size_t at = 0; at < text.size(); at += size) {
    chunks.push_back(text.substr(at, size));
  }
  return chunks;
}

// Chunks of 0 to maxSize bytes; the same seed always cuts the same way.
inline Chunks RandomChunks(std::string_view text, uint32_t seed,
                           size_t maxSize) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<size_t> size(0, maxSize);
  Chunks chunks;
  while (!text.empty()) {
    std::string_view chunk = text.substr(0, size(rng));
    chunks.push_back(chunk);
    text.remove_prefix(chunk.size());
  }
  return chunks;
}

// What a caller sees after feeding chunks until the parser reports its end.
struct Fed {
  int32_t result = 0;
  // Text the parser did not take: for a positive result the last result - 2
  // bytes of the final chunk, then every chunk it was never given.
  std::string unused;

  // The result the whole text given at once would have brought.
  int32_t WholeResult() const {
    return result > 0 ? static_cast<int32_t>(2 + unused.size()) : result;
  }
};

// Gives the chunks to `feed` in order and stops at the first non-zero
// result, as the retrieval does.
template <typename FeedFn>
Fed FeedChunks(const Chunks& chunks, FeedFn&& feed) {
  Fed fed;
  size_t next = 0;
  while (next < chunks.size() && fed.result == 0) {
    std::string_view chunk = chunks[next++];
    fed.result = feed(chunk);
    if (fed.result <= 0) continue;
    size_t after = static_cast<size_t>(fed.result - 2);
    if (after > chunk.size()) {
      ADD_FAILURE() << "result " << fed.result << " counts more than the "
                    << chunk.size() << " bytes of the last chunk";
      after = chunk.size();
    }
    fed.unused.assign(chunk.substr(chunk.size() - after));
  }
  for (; next < chunks.size(); ++next) fed.unused.append(chunks[next]);
  return fed;
}

// Calls `check(chunks)` for each way the tests cut `text`: two chunks split
// at every byte position, 1-byte chunks, and random chunk sizes with empty
// chunks among them. A scoped trace names the cut and its seed.
template <typename Check>
void ForEachCut(std::string_view text, Check&& check) {
  for (size_t at = 0; at <= text.size(); ++at) {
    SCOPED_TRACE("split at byte " + std::to_string(at));
    check(CutInTwo(text, at));
  }
  {
    SCOPED_TRACE("1-byte chunks");
    check(ChunksOf(text, 1));
  }
  constexpr uint32_t FirstSeed = 20240501;
  constexpr size_t MaxChunkSizes[] = {2, 3, 7, 16};
  for (uint32_t seed = FirstSeed; seed < FirstSeed + 8; ++seed) {
    for (size_t maxSize : MaxChunkSizes) {
      SCOPED_TRACE("random chunks of at most " + std::to_string(maxSize) +
                   " bytes, seed " + std::to_string(seed));
      check(RandomChunks(text, seed, maxSize));
    }
  }
}
