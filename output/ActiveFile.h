#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "state/Outcome.h"

// The range of article numbers a spool holds of one group.
struct ActiveRange {
  uint64_t high = 0;
  uint64_t low = 0;

  bool operator==(const ActiveRange&) const = default;
};

// A news spool's active file: one line per group, "group high low flag",
// the fields parted by one space, each line ended by LF, the lines sorted
// by group name (bytewise). A group that holds no article has high one less
// than low. Holds the lines by group, and the path they came from; a plain
// value.
//
// A line that is read keeps its bytes until Set gives its group a new
// range, so lines of groups a run did not touch are written back as they
// were, padded numbers and other flags and all. Fields are read parted by
// any run of blanks; a line without exactly four fields, with a number
// that is not a decimal, or a second line for a group is an error: the
// object then keeps the failure, and Write refuses to replace the file.
class ActiveFile {
 public:
  // Reads `path`; a missing file holds no groups. A symbolic link there is
  // not followed. Failures:
  //   "cannot read active file /x/active: <system's text>"
  //   "active file /x/active: line 3 is not \"group high low flag\""
  //   "active file /x/active: line 7 repeats the group of line 2"
  Outcome Read(const std::string& path);

  std::optional<ActiveRange> Find(std::string_view group) const;
  // Gives `group` the line "group high low y", in place of its line. False,
  // with nothing changed, for a name that cannot stand in the file or name
  // a directory (a blank in it, or one nntp/GroupName.h refuses).
  bool Set(std::string_view group, ActiveRange range);

  // Replaces the file read with the lines in one step (a temporary file
  // beside it, synced and renamed). Refused after a failed Read, with that
  // failure; otherwise:
  //   "cannot write active file /x/active: <system's text>"
  Outcome Write() const;

 private:
  struct Entry {
    ActiveRange range;
    std::string line;  // without its LF
  };

  std::string path;
  std::map<std::string, Entry, std::less<>> groups;
  Outcome readFailure;
};
