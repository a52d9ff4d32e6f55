#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The article counters of a selected group, as a GROUP reply gives them.
struct GroupCounters {
  uint64_t articleCount = 0;
  uint64_t firstArticle = 0;
  uint64_t lastArticle = 0;
  std::string groupInfo;  // the rest of the reply line
};

// `counters` with the numbers of a positive GROUP reply read in: the article
// count, then the first and last article numbers and the rest of the line
// (groupInfo). The status code and the blank after it are skipped unread.
// The count is the digit run at the fifth character (0 when there is none);
// each later field must begin one character after the run before it ends,
// and parsing stops at the first that does not. Fields not reached keep
// their values; numbers past 2^64 wrap.
GroupCounters ReadGroupCounters(std::string_view reply, GroupCounters counters);
