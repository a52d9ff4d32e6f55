#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "state/Outcome.h"

// The ".overview" file of one group of a news spool: one overview line per
// article (output/OverviewLine), each ended by LF, in the order of their
// numbers. Holds the lines by number, and the path they came from; a plain
// value.
//
// A line is read as its number, a decimal from 1 up before the first TAB,
// and the rest kept byte for byte. An empty line, one without that number
// or TAB, or a second line for a number is an error: the object then keeps
// the failure, and Write refuses to replace the file with it, so a file a
// person must look at is never overwritten.
class OverviewFile {
 public:
  // Reads `path`; a missing file holds no lines. A symbolic link there is
  // not followed. Failures:
  //   "cannot read overview file /x/.overview: <system's text>"
  //   "overview file /x/.overview: line 3 does not start with an article
  //    number and a TAB"
  //   "overview file /x/.overview: line 9 repeats article 12 of line 4"
  Outcome Read(const std::string& path);

  // Adds the line for `number` (without its LF), or replaces the one there.
  void Set(uint64_t number, std::string line);
  void Remove(uint64_t number);
  bool Has(uint64_t number) const { return lines.contains(number); }
  // The numbers that have a line, from the lowest up.
  std::vector<uint64_t> Numbers() const;

  // Removes the line of each number that has no regular file of its name
  // in `directory`; returns how many went.
  size_t DropMissing(const std::string& directory);

  // Replaces the file read with the lines, in number order, in one step (a
  // temporary file beside it, synced and renamed). Refused after a failed
  // Read, with that failure; otherwise:
  //   "cannot write overview file /x/.overview: <system's text>"
  Outcome Write() const;

  const std::string& Path() const { return path; }

 private:
  std::string path;
  std::map<uint64_t, std::string> lines;
  Outcome readFailure;
};
