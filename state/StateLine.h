#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The file an appending run wrote to, and the word that names the run in
// the record beside it (output/OutputRecord.h).
struct OutputIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  std::string token;
};

// One line of a state file (the form is described in state/StateFile.h), as
// read or as it will be written. A plain value.
struct StateLine {
  enum class Kind { Other, Mark, Pending };

  // Other: a comment or blank line, written back exactly as it was read.
  Kind kind = Kind::Other;
  std::string text;  // the line as it stands in the file, without its LF

  std::string server;   // Mark
  uint16_t port = 0;    // Mark
  std::string group;    // Mark
  uint64_t number = 0;  // Mark: the highest article number fetched

  uint64_t length = 0;  // Pending: the output file's length before the run
  std::string path;     // Pending: the output file
  // Pending: which file it was (absent in a line of the older form, whose
  // path is as it was typed), and the run's word in the output's record.
  std::optional<OutputIdentity> identity;
};

// The word that starts a pending line; no server may be called so.
constexpr std::string_view PendingWord = "pending";

// Reads `text`, one line without its LF, into `line`. Returns an empty
// string when it is a comment, a blank line, a mark or a pending line;
// otherwise the reason it is none of them ("expected SERVER PORT GROUP
// NUMBER or pending LENGTH PATH"), and `line` is then unspecified.
std::string ParseStateLine(std::string_view text, StateLine& line);

// A mark line and a pending line in the form they are written, blanks
// single, text filled in. The caller checks the names first.
StateLine MarkLine(std::string_view server, uint16_t port,
                   std::string_view group, uint64_t number);
StateLine PendingLine(uint64_t length, std::string_view path,
                      const std::optional<OutputIdentity>& identity = {});

// Whether a server or group name can stand in a mark line and read back
// the same: not empty, no blank, no control byte, and for a server not the
// word that starts pending lines.
bool IsWritableServer(std::string_view server);
bool IsWritableGroup(std::string_view group);
// Whether an output path can stand in a pending line and read back the
// same: not empty, no control byte, not starting with a blank.
bool IsWritablePath(std::string_view path);
// Whether `token` can name a run: letters and digits only, not empty.
bool IsWritableToken(std::string_view token);

// Reads an unsigned decimal of digits only into `value`.
bool ReadDecimal(std::string_view word, uint64_t& value);

// `text` fit for a one-line message: cut after a few dozen bytes (marked
// "..."), each control byte shown as '?'.
std::string QuotedForMessage(std::string_view text);
