#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// `text` cut at `count` points, each two bytes at `fractions`,
// little-endian, a fraction of 65536 of the way through the text, in any
// order; a point that repeats gives an empty chunk.
inline std::vector<std::string_view> CutAtFractions(std::string_view text,
                                                    const uint8_t* fractions,
                                                    size_t count) {
  std::vector<size_t> cuts;
  for (size_t i = 0; i < count; ++i) {
    size_t fraction = fractions[2 * i] | (size_t{fractions[2 * i + 1]} << 8);
    cuts.push_back(fraction * (text.size() + 1) >> 16);
  }
  std::sort(cuts.begin(), cuts.end());
  std::vector<std::string_view> chunks;
  size_t from = 0;
  for (size_t cut : cuts) {
    chunks.push_back(text.substr(from, cut - from));
    from = cut;
  }
  chunks.push_back(text.substr(from));
  return chunks;
}

// A fuzz input read as cut points and a text. The first byte gives the count
// of cut points in its low seven bits (modulo the most allowed, plus one)
// and, in its top bit, whether the text is long; each cut point is the next
// two bytes, little-endian, a fraction of 65536 of the way through the text.
// The rest of the input is the text; a long text is first put behind
// LongTextLead copies of its own first byte, so that lines longer than the
// input limit can be tried. Cut points may repeat, which gives empty chunks.
class SplitInput {
 public:
  static constexpr size_t MaxCutPoints = 16;
  static constexpr size_t LongTextLead = 64 * 1024;

  SplitInput(const uint8_t* data, size_t size,
             size_t maxCutPoints = MaxCutPoints, bool allowLong = true) {
    if (size == 0) return;
    size_t count =
        std::min<size_t>((data[0] & 0x7f) % (maxCutPoints + 1), (size - 1) / 2);
    const size_t textStart = 1 + 2 * count;
    text = std::string_view(reinterpret_cast<const char*>(data) + textStart,
                            size - textStart);
    if (allowLong && (data[0] & 0x80) != 0 && !text.empty()) {
      longText.assign(LongTextLead, text[0]);
      longText.append(text);
      text = longText;
    }
    chunks = CutAtFractions(text, data + 1, count);
  }
  // The views point into the input or into this object.
  SplitInput(const SplitInput&) = delete;
  SplitInput& operator=(const SplitInput&) = delete;

  std::string_view text;
  std::vector<std::string_view> chunks;  // the text cut at the points, in order

 private:
  std::string longText;
};

// The text in chunks of one byte each.
inline std::vector<std::string_view> ByteChunks(std::string_view text) {
  std::vector<std::string_view> chunks;
  for (size_t i = 0; i < text.size(); ++i) chunks.push_back(text.substr(i, 1));
  return chunks;
}

// The chunks from `first` on, joined: the text a parser has not been given.
inline std::string Joined(const std::vector<std::string_view>& chunks,
                          size_t first) {
  std::string joined;
  for (size_t i = first; i < chunks.size(); ++i) joined.append(chunks[i]);
  return joined;
}
