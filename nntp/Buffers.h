#pragma once

#include <cstddef>

// The program-wide receive areas. Every client formats and receives through
// them, so only one exchange may be in progress in the whole program.
constexpr size_t ReplyBufferSize = 1024;
constexpr size_t ListBufferSize = 16384;

// Receive limits: a status reply, a block of an ARTICLE or HEAD reply, and a
// block of the group list (behind its four carry bytes). Each leaves room
// for a NUL; a data block leaves one byte more.
constexpr int StatusReceiveLimit = static_cast<int>(ReplyBufferSize) - 1;
constexpr int DataReceiveLimit = static_cast<int>(ReplyBufferSize) - 2;
constexpr size_t ListCarrySize = 4;
constexpr int ListReceiveLimit =
    static_cast<int>(ListBufferSize - ListCarrySize) - 1;

// The protocol's longest command line, CR LF included.
constexpr size_t MaxCommandLength = 512;

extern char replyBuffer[ReplyBufferSize];
extern char listBuffer[ListBufferSize];
