#pragma once

#include <cstdint>

// What the incremental parsers return: 0 while more text is needed, a
// positive value once their part is complete (2 plus the count of characters
// that followed the end mark), a negative value for a header error.
constexpr int32_t NeedMoreText = 0;
constexpr int32_t StatusLineWithoutBlank = -2;
constexpr int32_t LineWithoutColon = -3;

// The two end marks of the received text.
constexpr char DotMark[] = "\r\n.\r\n";       // ends a multi-line reply
constexpr char BlankLineMark[] = "\r\n\r\n";  // ends an article's header
