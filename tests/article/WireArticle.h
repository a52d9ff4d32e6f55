#pragma once

// Articles built the way the retrievals build them, from the reply text
// after its status line, so that form tests see lines exactly as stored.

#include <string_view>

#include "article/Article.h"
#include "article/ArticleHeader.h"

// An ARTICLE reply's text: header lines, the blank line, the body as
// dot-stuffed on the wire, the dot mark.
inline Article WireArticle(std::string_view text) {
  Article article;
  article.Feed(text);
  return article;
}

// A HEAD reply's text: header lines and the "." line.
inline ArticleHeader WireHeader(std::string_view text) {
  ArticleHeader header;
  header.Parse(text);
  return header;
}
