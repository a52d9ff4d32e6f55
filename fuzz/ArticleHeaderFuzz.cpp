// ArticleHeader::Parse: feeding in chunks gives what feeding whole gives,
// the index stays consistent, and a header that ended at its blank line
// writes back the bytes it was given.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "article/ArticleHeader.h"
#include "fuzz/HeaderChecks.h"
#include "fuzz/ParserFeeding.h"
#include "fuzz/SplitInput.h"

namespace {

// One-byte chunks cost a call per byte; beyond this the fuzzer's own cuts
// have to do.
constexpr size_t ByteChunkLimit = 4096;

void RequireSameAsWhole(const ArticleHeader& whole,
                        const FeedOutcome& wholeOutcome,
                        const std::vector<std::string_view>& chunks) {
  ArticleHeader split;
  FeedOutcome outcome = FeedChunks(
      chunks, [&split](std::string_view chunk) { return split.Parse(chunk); });
  RequireWellFormedHeader(split);
  RequireSameOutcome(wholeOutcome, outcome);
  RequireSameHeader(whole, split,
                    outcome.result < 0 ? outcome.unfed : std::string());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SplitInput input(data, size);
  ArticleHeader whole;
  FeedOutcome wholeOutcome = FeedChunks(
      {input.text},
      [&whole](std::string_view chunk) { return whole.Parse(chunk); });
  RequireWellFormedHeader(whole);
  RequireHeaderMatchesText(whole, wholeOutcome.result, input.text);

  RequireSameAsWhole(whole, wholeOutcome, input.chunks);
  if (input.text.size() <= ByteChunkLimit) {
    RequireSameAsWhole(whole, wholeOutcome, ByteChunks(input.text));
  }
  return 0;
}
