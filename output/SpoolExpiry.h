#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "output/SpoolLayout.h"
#include "state/Outcome.h"

// What one expiry did.
struct ExpiryCounts {
  size_t groups = 0;        // group directories looked at
  size_t removed = 0;       // article files removed
  size_t droppedLines = 0;  // overview lines of files already missing
};

// Removes the articles older than `days` days from every group of the
// spool, the groups of this run and the others alike: each directory below
// ROOT/news that the active file lists or that holds a ".overview" or an
// article file is a group, its name the path below ROOT/news with its
// slashes as dots. A symbolic link below ROOT/news is never entered, and a
// directory whose path makes no group name the spool could have made is
// left alone.
//
// An article is older than `days` days when its file was last changed
// before `now` (seconds since 1970) less `days` times 86400 seconds. The
// newest article of a group, its highest number, always stays, however
// old, so the active file's high number still names a file.
//
// The steps run in an order that leaves the spool readable wherever a kill
// stops them: first each group's ".overview" is written without the lines
// of the files about to go and of those already missing, then the active
// file with each group's low number raised to its lowest article kept (its
// high number to the highest present, if that is higher), and only then
// are the files removed. A reader thus never finds an overview line for a
// missing file; a kill during the removals leaves old files no line names,
// which the next expiry removes. `days` 0 expires nothing, but still drops
// the lines of missing files and puts the active file right.
//
// `stopAfter` ends the removals after that many, as a kill would; only a
// test needs it. Failures: one in reading ends the expiry before anything
// is changed; one in writing or removing leaves the spool readable, as a
// kill there would:
//   the failures of OverviewFile::Read and Write, ActiveFile::Read and Write
//   "cannot read directory /x/spool/news/comp: <system's text>"
//   "cannot remove /x/spool/news/comp/12: <system's text>"
Outcome ExpireSpool(const SpoolLayout& layout, unsigned days, int64_t now,
                    ExpiryCounts& counts,
                    size_t stopAfter = std::numeric_limits<size_t>::max());
