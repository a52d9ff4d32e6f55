#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/Outcome.h"
#include "state/StateLine.h"

// What the runs appending to one output file have counted as fetched in
// it, whichever state file each keeps: a small file beside the output (its
// path plus ".ngfetch"), read and written only under the lock on the
// output itself. Bytes behind the length it records were appended by a run
// that died before counting them, and may be cut off by the next run;
// bytes before it never are. A run records here first which marks it is
// about to save in its state file, under its token, so that a kill between
// the two saves loses nothing: the state's next run finds its token here
// and takes those marks. A plain value.
//
//   # ngfetch output record: the bytes of the output that runs counted
//   file 2049:131
//   done 1048576
//   committed Xy7Kq2 news.example.org 119 comp.lang.c 48213
//
// `file` names the output by its numbers: a record left by a file of the
// same name that was removed is not this file's. Without `done`, no length
// is known (a run without a state file appended), and nothing is cut.
class OutputRecord {
 public:
  struct Commit {
    std::string token;
    StateLine mark;
  };

  // Reads the record beside `outputPath` (resolved) for the file with
  // these numbers. A missing record, or one of another file, leaves this
  // one empty with Present() false. Failures:
  //   "cannot read output record /x/out.ngfetch: <system's text>"
  //   "output record /x/out.ngfetch: line 2: <what is wrong>: \"...\""
  Outcome Read(const std::string& outputPath, uint64_t device, uint64_t inode);
  bool Present() const { return present; }
  // Whether a file stood at the record's path, this file's or not.
  bool Exists() const { return exists; }

  // Writes the record in one step and syncs its directory:
  //   "cannot save output record /x/out.ngfetch: <system's text>"
  Outcome Save();
  // Removes the record, as a run that replaces the output does:
  //   "cannot remove output record /x/out.ngfetch: <system's text>"
  Outcome Remove();

  std::string Text() const;
  const std::string& Path() const { return path; }

  std::optional<uint64_t> done;
  std::vector<Commit> commits;

 private:
  Outcome Parse(std::string_view text);

  std::string path;
  uint64_t device = 0;
  uint64_t inode = 0;
  bool present = false;
  bool exists = false;
};
