#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/File.h"
#include "state/Outcome.h"

// A directory of articles as a news spool keeps them: one file each, named
// by its article number in decimal. A file is written under a temporary
// name beside its own and renamed when it is whole and on the disk, so a
// number's name only ever holds a whole article; an article written again
// replaces the old file in one step. Holds the path and, from Open until
// the object dies, a shared lock on the directory; copies are deleted.
class SpoolDirectory {
 public:
  SpoolDirectory() = default;
  SpoolDirectory(const SpoolDirectory&) = delete;
  SpoolDirectory& operator=(const SpoolDirectory&) = delete;

  // Creates the directory with mode 0775 (less the umask) when it is
  // missing; the directory above it must exist, as for an output file.
  // A directory already there is used as it is. A run that finds no other
  // run holding the directory removes the temporary files that a killed
  // run left in it (RemoveLeftovers). Failures:
  //   "cannot create directory /x/spool: <system's text>"
  //   "/x/spool is not a directory"
  Outcome Open(const std::string& path);

  // Writes `text` to the file named `number`: to a new temporary file
  // beside it, synced, closed and renamed. The temporary file is removed
  // after a failure, and a file already named `number` then stays as it
  // was:
  //   "cannot write article 123 to /x/spool: <system's text>"
  // The new name survives a crash once SyncEntries has returned.
  Outcome Write(uint64_t number, std::string_view text) const;

  // Waits until the names of the articles written so far are on the disk;
  // call it once after the last Write of a run, before the state file
  // counts them as fetched:
  //   "cannot sync directory /x/spool: <system's text>"
  Outcome SyncEntries() const;

  // Removes the temporary files that a run killed during a Write left
  // behind. Only safe while no other run writes into this directory, as
  // Open makes sure. Failures go unreported: such a
  // file is only clutter, never taken for an article.
  void RemoveLeftovers() const;

 private:
  std::string path;
  File lock;
};
