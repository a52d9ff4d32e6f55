// ArticleBody::Parse: feeding in chunks gives what feeding whole gives, and
// a body that ended at its dot mark writes back the bytes it was given.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "article/ArticleBody.h"
#include "fuzz/BodyChecks.h"
#include "fuzz/ParserFeeding.h"
#include "fuzz/SplitInput.h"

namespace {

constexpr size_t ByteChunkLimit = 4096;

void RequireSameAsWhole(const ArticleBody& whole,
                        const FeedOutcome& wholeOutcome,
                        const std::vector<std::string_view>& chunks) {
  ArticleBody split;
  FeedOutcome outcome = FeedChunks(
      chunks, [&split](std::string_view chunk) { return split.Parse(chunk); });
  RequireNoLineEndInLines(split.lines);
  RequireSameOutcome(wholeOutcome, outcome);
  RequireSameBody(whole, split);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SplitInput input(data, size);
  ArticleBody whole;
  FeedOutcome wholeOutcome = FeedChunks(
      {input.text},
      [&whole](std::string_view chunk) { return whole.Parse(chunk); });
  RequireBodyMatchesText(whole, wholeOutcome.result, input.text);

  RequireSameAsWhole(whole, wholeOutcome, input.chunks);
  if (input.text.size() <= ByteChunkLimit) {
    RequireSameAsWhole(whole, wholeOutcome, ByteChunks(input.text));
  }
  return 0;
}
