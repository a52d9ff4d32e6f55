#pragma once

#include <string_view>

#include "nntp/Buffers.h"

// True when `argument` holds no line end that would split the command into
// two, and the whole `command` (CR LF included) fits the protocol's limit.
inline bool CommandIsSafe(std::string_view command, std::string_view argument) {
  return argument.find_first_of("\r\n") == std::string_view::npos &&
         command.size() <= MaxCommandLength;
}
