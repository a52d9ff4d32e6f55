#pragma once

#include <cstdint>
#include <string_view>

// The three-digit code of a status line, when the line begins with three
// digits followed by a blank or its end (CR LF or nothing); -1 otherwise.
int StatusCode(std::string_view line);

// How a status line answers an ARTICLE or HEAD request.
enum class ReplyFit {
  Data,      // `dataCode` naming the article asked for
  Refusal,   // a 4xx or 5xx code
  OutOfStep  // anything else: it is not the reply to this request
};

// `dataCode` is 220 for ARTICLE and 221 for HEAD. `number` is the article
// asked for; the data reply must name it (leading zeros allowed). With
// `number` 0 (a request by message-id) any article number is taken.
ReplyFit FitOfReply(std::string_view line, int dataCode, uint64_t number);
