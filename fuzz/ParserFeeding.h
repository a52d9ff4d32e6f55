#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "article/ParseResult.h"
#include "fuzz/Require.h"
#include "fuzz/SplitInput.h"

// What feeding a text in chunks came to, in terms that do not depend on
// where the text was cut.
struct FeedOutcome {
  int32_t result = NeedMoreText;  // the first result other than NeedMoreText
  size_t afterMark =
      0;  // for a positive result: bytes of the whole text after the mark
  std::string unfed;  // the chunks not handed over once the result came
};

// Hands the chunks to `parse` in order until it returns something other than
// NeedMoreText.
template <typename Parse>
FeedOutcome FeedChunks(const std::vector<std::string_view>& chunks,
                       Parse parse) {
  FeedOutcome outcome;
  for (size_t i = 0; i < chunks.size(); ++i) {
    int32_t result = parse(chunks[i]);
    if (result == NeedMoreText) continue;
    outcome.result = result;
    outcome.unfed = Joined(chunks, i + 1);
    if (result > 0) {
      Require(result >= 2, "a positive result is 2 or more");
      size_t inChunk = static_cast<size_t>(result - 2);
      // The mark's last byte arrived with this chunk, so what followed it
      // lies within the chunk too.
      Require(inChunk <= chunks[i].size(),
              "the count after the mark fits the chunk that ended it");
      outcome.afterMark = inChunk + outcome.unfed.size();
    }
    return outcome;
  }
  return outcome;
}

// A positive result counts what followed the mark in its own chunk, so
// across cuttings only the text after the mark must agree.
inline void RequireSameOutcome(const FeedOutcome& whole,
                               const FeedOutcome& split) {
  if (whole.result > 0) {
    Require(split.result > 0, "split feeding gives the same result");
    Require(whole.afterMark == split.afterMark,
            "split feeding leaves the same text after the mark");
    return;
  }
  Require(whole.result == split.result, "split feeding gives the same result");
}

// What `Write` puts out.
template <typename Block>
std::string Written(const Block& block) {
  std::ostringstream out;
  block.Write(out);
  return out.str();
}

// The lines, each with CR LF behind it.
template <typename Lines>
std::string JoinedLines(const Lines& lines) {
  std::string joined;
  for (std::string_view line : lines) {
    joined += line;
    joined += "\r\n";
  }
  return joined;
}

// A stored line never holds a CR LF: that would have ended it.
template <typename Lines>
void RequireNoLineEndInLines(const Lines& lines) {
  for (std::string_view line : lines) {
    Require(line.find("\r\n") == std::string_view::npos,
            "no stored line holds CR LF");
  }
}
