#pragma once

#include <string>

#include "cli/Outcome.h"
#include "cli/StateFile.h"

// The two steps around a run that appends to an output file, so that a run
// killed at any moment leaves nothing torn or doubled behind: the group of
// a run that died keeps its old mark, and what it had appended is cut off
// before the next run appends the same articles again.

// Before the output is opened for appending, with the state's lock held: a
// pending record left for `outputPath` by a run that died cuts the file
// back to the length recorded (a shorter file is left alone: none of that
// run's bytes are in it). Then the file's length now (0 when it is missing)
// is recorded as pending and the state saved. Failures:
//   "cannot read output file /x/out: <system's text>"
//   "cannot cut output file /x/out back to 1234 bytes: <system's text>"
// and those of StateFile::SetPending and StateFile::Save.
Outcome BeginAppending(StateFile& state, const std::string& outputPath);

// After the output has been written, synced and closed, and the new marks
// set: drops the pending record and saves the state. Failures are those of
// StateFile::Save; the pending record then stays on the disk, and the next
// run cuts this run's articles off again and fetches them anew.
Outcome FinishAppending(StateFile& state, const std::string& outputPath);
