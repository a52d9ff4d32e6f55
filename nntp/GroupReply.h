#pragma once

#include <string_view>

class NntpClient;

// Reads the numbers of a positive GROUP reply into the client: the article
// count, then the first and last article numbers and the rest of the line
// (groupInfo). The status code and the blank after it are skipped unread.
// The count is the digit run at the fifth character (0 when there is none);
// each later field must begin one character after the run before it ends,
// and parsing stops at the first that does not. Fields not reached keep
// their values; numbers past 2^64 wrap.
void ReadGroupCounters(std::string_view reply, NntpClient& client);
