#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One line of the server's list of groups: "name high low status".
struct ActiveGroup {
  std::string name;
  uint64_t high = 0;
  uint64_t low = 0;
  std::string status;  // "y", "n", "m", "x", "j" or "=other.group"
  bool operator==(const ActiveGroup&) const = default;
};

// One line of the server's descriptions of its groups (LIST NEWSGROUPS):
// the name and the text behind it, as the server sent it (it may be empty).
struct GroupDescription {
  std::string name;
  std::string description;
  bool operator==(const GroupDescription&) const = default;
};

// What LIST ACTIVE brought back: the groups whose names may be used, in the
// server's order, and the names left out because they could not safely
// name a file (nntp/GroupName.h), for the caller to report.
struct ActiveList {
  std::vector<ActiveGroup> groups;
  std::vector<std::string> unsafeNames;
  // True when the server matched the wildmat itself; false when it refused
  // the argument, or the wildmat could not be sent, and the whole list
  // came: the caller then matches it.
  bool matchedByServer = false;
};
