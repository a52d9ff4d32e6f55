#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "article/ArticleBody.h"
#include "article/ArticleHeader.h"

// The parse states of an article.
constexpr int32_t ReadingHeader = 0;
constexpr int32_t ReadingBody = 2;
constexpr int32_t Complete = 3;
constexpr int32_t Failed = 16;

// One whole article: header and body blocks, the state of its parse and the
// status line of the reply that carried it. A plain value: copies carry the
// state over with the blocks (the body's read position resets on assignment).
class Article {
 public:
  // Hands received text to the header parser until the header is complete,
  // then to the body parser; one chunk may end both. A reply whose header
  // ends at the dot mark is complete without a body. Returns NeedMoreText
  // (also once Complete or Failed: the text is then ignored), a positive
  // value when the article is complete, or the header's error code.
  int32_t Feed(std::string_view text);

  // The header block, then the body block; returns the sum of their counts.
  int32_t Write(std::ostream& out) const;

  // Empties the article for the next one, which then reads as in a new
  // article; the room of a small one is kept for it.
  void Recycle();

  ArticleHeader header;
  ArticleBody body;
  int32_t state = ReadingHeader;
  std::string reply;  // the reply's status line, never written out
};
