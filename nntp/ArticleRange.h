#pragma once

#include "nntp/NntpClient.h"

// True when currentArticle addresses an article of the selected group: not
// 0, and between its first and last numbers.
inline bool CurrentArticleInRange(const NntpClient& client) {
  return client.currentArticle != 0 &&
         client.currentArticle <= client.lastArticle &&
         client.currentArticle >= client.firstArticle;
}
