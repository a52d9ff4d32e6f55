#include "article/Article.h"

#include <algorithm>

#include "article/ParseResult.h"

int32_t Article::Feed(std::string_view text) {
  if (state > ReadingBody) return NeedMoreText;
  std::string_view bodyText = text;
  if (state < ReadingBody) {
    int32_t result = header.Parse(text);
    if (result == NeedMoreText) return NeedMoreText;
    if (result < 0) {
      state = Failed;
      return result;
    }
    // A reply that ends at the dot mark inside its header carries no body.
    if (header.EndedAtDotMark()) {
      state = Complete;
      return result;
    }
    state = ReadingBody;
    // The text after the blank-line mark is the end of this chunk.
    size_t bodyLength = std::min(static_cast<size_t>(result - 2), text.size());
    bodyText = text.substr(text.size() - bodyLength);
  }
  int32_t result = body.Parse(bodyText);
  if (result > 0) state = Complete;
  return result;
}

int32_t Article::Write(std::ostream& out) const {
  int32_t headerLines = header.Write(out);
  return headerLines + body.Write(out);
}

void Article::Recycle() {
  header.Recycle();
  body.Recycle();
  state = ReadingHeader;
  reply.clear();
}
