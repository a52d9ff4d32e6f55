#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "nntp/NntpClient.h"

// The steps the LIST commands share: a status line, the lines behind it,
// and the failure texts of each.

// A status line in replyBuffer and its code; code -1 when the connection
// was lost before it came. A line that is no status line at all has code
// 0, which fits no command.
struct ListStatus {
  int code = -1;
  std::string_view line;
};

// Sends `command` and reads its status line; a connection lost on the way
// logs `failText` (nothing for a break signal, which fails nothing: the
// run just stops).
ListStatus SendForListStatus(NntpClient& client, const std::string& command,
                             const char* failText);

// Reads the lines behind a list's status line, at most `limit` bytes of
// them. False after logging `failText` when the connection ended first (as
// SendForListStatus does) or the list passed `limit` (read to its mark,
// the connection still in step).
bool ReadListLines(NntpClient& client, size_t limit,
                   std::vector<std::string>& lines, const char* failText);

// A reply that does not belong to its command: the connection is lost
// ("fail out of step").
void LoseStep(NntpClient& client);
