#pragma once

#include <string_view>

class NntpClient;

// Reads the numbers of a positive GROUP reply into the client: the article
// count, then the first and last article numbers and the rest of the line
// (groupInfo). The status code and the blank after it are skipped unread.
// Parsing stops at the first field that is not where it should be; fields
// not reached keep their values.
void ReadGroupCounters(std::string_view reply, NntpClient& client);
