#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The template-driven argument parser of the original platform, rebuilt over
// the process's own arguments. The program never hands argc/argv over: the
// parser reads the arguments that the start-up code captured.
//
// A template is a list of entries separated by commas, numbered from 0. An
// entry is one or more keywords separated by '=' (aliases of one another),
// then modifiers:
//   /A  the argument must be given
//   /K  the value is taken only after its keyword
//   /N  the value is a decimal number (optional sign) that fits a LONG
//   /S  a switch: its keyword alone, without a value
//   /F  the rest of the line, joined with single blanks: after its keyword
//       every later item, keywords and all; by position the items that no
//       keyword and no earlier entry took
//   /M  several values; the slot points to a null-terminated array of
//       pointers (to texts, or to LONGs with /N). At most one per template;
//       a later positional /A entry takes its item from the end of the list.
// Modifiers may be written in either case; any other letter, an empty
// keyword, a keyword used twice, /S with /A, /N, /F or /M, or /F with /N or
// /M makes the template bad.
//
// Each argument of the process is one item. Keywords match regardless of
// case, in the forms "KEY=value" and "KEY value" (the next item is the value
// whatever it looks like); "KEY=" gives an empty text. Items that are not
// keywords fill, in template order, the entries with neither /K nor /S that
// no keyword has filled.

using LONG = int32_t;
// An argument slot holds a pointer or a flag, so it is pointer-sized here.
using IPTR = intptr_t;

// The parser's result: owns the texts, numbers and lists the slots point to.
struct RDArgs;

// Error codes that IoErr() gives after a refused line.
constexpr LONG ERROR_NO_FREE_STORE = 103;
constexpr LONG ERROR_BAD_TEMPLATE = 114;
constexpr LONG ERROR_BAD_NUMBER = 115;
constexpr LONG ERROR_REQUIRED_ARG_MISSING = 116;
constexpr LONG ERROR_KEY_NEEDS_ARG = 117;
constexpr LONG ERROR_TOO_MANY_ARGS = 118;
constexpr LONG ERROR_LINE_TOO_LONG = 120;
constexpr LONG ERROR_BREAK = 304;

// The longest line of arguments read after "?", in bytes.
constexpr int MaxArgumentLineLength = 4096;

// Parses the process's arguments against `argTemplate` into `array` (one slot
// per template entry; only given arguments are written). /N slots receive a
// pointer to a LONG, /S slots the flag 1, /M slots a pointer to a
// null-terminated array, the others a pointer to a NUL-terminated text.
// Returns null when the line is refused, leaving `array` untouched; IoErr()
// then tells why:
//   ERROR_BAD_TEMPLATE          bad template, a null template or array, or a
//                               non-null `rdargs` (not supported here)
//   ERROR_REQUIRED_ARG_MISSING  an /A entry was not given
//   ERROR_KEY_NEEDS_ARG         a keyword is the last item and has no value
//   ERROR_BAD_NUMBER            a /N value is not a number or does not fit
//   ERROR_TOO_MANY_ARGS         an item has no entry left to fill, a keyword
//                               is given twice, or a /S keyword has "=value"
//   ERROR_LINE_TOO_LONG         the line read after "?" is too long
//   ERROR_BREAK                 a break signal ended the wait for that line
// A lone "?" prints the template and ": " on standard output, reads one line
// from standard input, splits it at blanks (double quotes group, and inside
// them *" is a quote, ** a star, *N a line feed, *E an escape; a quoted item
// is never a keyword) and parses that line instead.
RDArgs* ReadArgs(const char* argTemplate, IPTR* array, RDArgs* rdargs);

// ReadArgs over the same line with `extra` as one more item behind its
// last, for a value that comes from elsewhere when the line leaves an entry
// out ("KEY=value"). A line that is a lone "?" is not asked for again: null,
// with IoErr() and LastArgFault() as the call before left them.
RDArgs* ReadArgsWithItem(const char* argTemplate, IPTR* array,
                         const std::string& extra);

// Releases what ReadArgs returned; the slots' pointers die with it. Null is
// ignored.
void FreeArgs(RDArgs* rdargs);

// The error code of the last ReadArgs call: 0 after a successful one.
LONG IoErr();

// What the last refused line stumbled on, down to the item, for a message
// that names it. IoErr() keeps the error code; this tells which entry and
// which item.
enum ArgFaultKind : LONG {
  ArgFaultNone = 0,    // the line was taken, or nothing more is known
  ArgMissing,          // /A entries not given: `missing`, `keyword` the first
  ArgNoValue,          // `keyword` is the last item, without its value
  ArgNotNumber,        // `value`, given for the /N `keyword`, is no number
  ArgNumberTooLarge,   // `value` is a number, but does not fit a LONG
  ArgGivenTwice,       // `keyword` was given a second time
  ArgSwitchWithValue,  // the /S `keyword` was given "=value"
  ArgUnknownKeyword,   // `item` ("WORD=", up to its '=') names no keyword
  ArgNotKeyword,       // `item`, a word no keyword took, looks like one
  ArgOneTooMany,       // `item` is left over, with no entry to fill
};

struct ArgFault {
  ArgFaultKind kind = ArgFaultNone;
  LONG entry = -1;  // the template entry concerned, or -1
  // Its keyword: the one given, as the template spells it, else the first.
  std::string keyword;
  std::string value;  // the refused value, as typed
  std::string item;   // the refused item, as typed
  // The entry whose keyword the item most likely means, or -1, and that
  // keyword as the template spells it.
  LONG closest = -1;
  std::string closestKeyword;
  std::vector<std::string> missing;  // ArgMissing: every /A keyword not given
};

// Why the last ReadArgs call refused its line; kind ArgFaultNone after a call
// that took it. Of the items no keyword took, the one named is the first
// "WORD=" or word after a dash, even when it filled an entry by position;
// else the first left over that comes close to a keyword or is a word in
// capitals; else the first left over. A quoted item is never taken for a
// keyword. Valid until the next ReadArgs call.
const ArgFault& LastArgFault();

// Prints the text for `code` as one line on standard output, after
// "header: " when `header` is not null, and flushes it. Returns non-zero when
// a text was printed; code 0 prints nothing.
LONG PrintFault(LONG code, const char* header);

// Overwrites with 'x' the bytes of the process argument that the text
// `slotText` (a text slot of a live ReadArgs result) was copied from, so that
// the process list no longer shows it; for "KEY=value" only the value is
// overwritten. The slot's own text stays as it was. Does nothing for a text
// that came from the line read after "?", from joined /F items, or from an
// argument that has changed since.
void HideArgument(const char* slotText);

// The text that `number` (a /N slot's pointer, or an item of a /N list, of
// a live ReadArgs result) was read from, as typed: "+070000" for 70000.
// Null for any other pointer; the text dies with the result.
const char* NumberText(const LONG* number);

// True when one of the process's arguments (or the test's line) is exactly
// `text`, before any template is applied: "--help" is seen wherever it
// stands.
bool ArgumentGiven(const char* text);
