#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "nntp/NntpClient.h"

// How the data of a multi-line reply ended.
enum class ReplyEnd {
  Whole,  // at its dot mark, every line taken
  Cut,    // at its dot mark, but the lines past `limit` bytes were dropped
  Lost,   // the connection ended first (lostBecause says why)
};

// Reads the data of a multi-line reply whose status line the client has
// just read, up to its dot mark, and leaves its lines in `lines` (emptied
// first): without their line ends and the final "." line, a doubled dot at
// the start of a line made single again. Bytes behind the mark stay for the
// next reply. Nothing is logged.
ReplyEnd ReadReplyLines(NntpClient& client, size_t limit,
                        std::vector<std::string>& lines);
