#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "state/Outcome.h"

// A news spool's newsgroups file: "group<TAB>description" per line, ended
// by LF, as LIST NEWSGROUPS gives them. Holds the lines in the order read,
// and the path they came from; a plain value. Every line read is kept byte
// for byte until Set gives its group a new description; a line is taken to
// be of the group named by its bytes before the first blank, and any line
// is accepted, so reading it never fails on its content.
class NewsgroupsFile {
 public:
  // Reads `path`; a missing file holds no lines. A symbolic link there is
  // not followed:
  //   "cannot read newsgroups file /x/newsgroups: <system's text>"
  Outcome Read(const std::string& path);

  // Gives `group` the line "group<TAB>description", in place of the lines
  // of the group (the first keeps its place, the others go) or at the end.
  // A control byte in `description` (as a TAB, CR or LF) becomes a space.
  // False, with nothing changed, for a name that cannot stand in the file
  // (a blank in it, or one nntp/GroupName.h refuses).
  bool Set(std::string_view group, std::string_view description);

  // Replaces the file read with the lines in one step (a temporary file
  // beside it, synced and renamed). Refused after a failed Read, with that
  // failure; otherwise:
  //   "cannot write newsgroups file /x/newsgroups: <system's text>"
  Outcome Write() const;

 private:
  std::string path;
  std::vector<std::string> lines;  // without their LF
  Outcome readFailure;
};
