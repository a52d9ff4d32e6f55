#pragma once

#include <cstdint>

// The template-driven argument parser of the original platform, rebuilt over
// the process's own arguments. The program never hands argc/argv over: the
// parser reads the arguments that the start-up code captured.

using LONG = int32_t;
// An argument slot holds a pointer or a flag, so it is pointer-sized here.
using IPTR = intptr_t;

struct RDArgs;  // the parser's result: owns the texts and numbers the slots point to

// Error codes that IoErr() gives after a refused line.
constexpr LONG ERROR_NO_FREE_STORE = 103;
constexpr LONG ERROR_BAD_TEMPLATE = 114;
constexpr LONG ERROR_BAD_NUMBER = 115;
constexpr LONG ERROR_REQUIRED_ARG_MISSING = 116;
constexpr LONG ERROR_KEY_NEEDS_ARG = 117;
constexpr LONG ERROR_TOO_MANY_ARGS = 118;
constexpr LONG ERROR_LINE_TOO_LONG = 120;

// Parses the process's arguments against `argTemplate` into `array` (one slot
// per template entry; only given arguments are written). /N slots receive a
// pointer to a LONG, /S slots a non-zero flag, the others a pointer to the
// text. Returns null when the line is refused; IoErr() then tells why.
// A lone "?" prints the template and reads one line of arguments from
// standard input instead. `rdargs` must be null.
RDArgs* ReadArgs(const char* argTemplate, IPTR* array, RDArgs* rdargs);

// Releases what ReadArgs returned; the slots' pointers die with it.
void FreeArgs(RDArgs* rdargs);

// The error code of the last refused ReadArgs call (0 when none).
LONG IoErr();

// Prints the text for `code` as one line on standard output, after
// "header: " when `header` is not null. Returns non-zero when a text was printed.
LONG PrintFault(LONG code, const char* header);
