#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output/OutputRecord.h"
#include "platform/File.h"
#include "state/Outcome.h"
#include "state/StateFile.h"

// The steps around a run that writes an output file, so that a run killed
// at any moment leaves nothing torn, doubled or lost behind, also when
// several runs with other state files append to the same file: the group
// of a run that died keeps its old mark, and what it had appended is cut
// off before the next run appends again; what any run counted as fetched
// is never cut. Holds the lock on the output itself from Begin until the
// object dies, so that no two runs write one file at once; copies are
// deleted.
class PendingOutput {
 public:
  PendingOutput() = default;
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  // Before the output is opened, with the state's lock held when `state`
  // is given: takes the lock on `outputPath` (waiting up to `waitSeconds`,
  // 0: as long as it takes; a FIFO or a device is not locked), and then,
  // by the output's record (output/OutputRecord.h):
  // - a run that replaces the file removes its record and drops the state's
  //   pending lines for it: nothing appended before counts any more;
  // - a run that appends cuts off the bytes behind the length recorded as
  //   done (none when there is no record); with a state it then records
  //   the file's length now as pending in the state, under a new token,
  //   and as done in the record, each saved. A pending line of the older
  //   form, without the file's numbers, cuts back to its length only when
  //   there is no record and its path is absolute: a relative one may have
  //   been typed in another directory.
  // Failures:
  //   "cannot lock output file /x/out within 5 s: another run writes it"
  //   "cannot read output file /x/out: <system's text>"
  //   "cannot cut output file /x/out back to 1234 bytes: <system's text>"
  // and those of OutputRecord and StateFile.
  Outcome Begin(StateFile* state, const std::string& outputPath, bool append,
                unsigned waitSeconds);

  // After an appended output has been written, synced and closed, up to
  // `keptLength` bytes: records the length and the marks as done in the
  // output's record, then sets the marks in the state, drops its pending
  // line and saves it, then drops the marks from the record again. A kill
  // between the saves loses nothing (AdoptCommitted). Failures are those of
  // the saves: the pending line then stays, and the next run cuts this
  // run's articles off again and fetches them anew.
  Outcome Finish(StateFile& state, const std::vector<StateLine>& marks,
                 uint64_t keptLength);

  // After Finish, before another group of the same run appends to the
  // output behind the `length` bytes counted as done: records that length
  // as pending in the state, under a new token, and as done in the record,
  // as Begin does for the first group. A run that dies in that group then
  // loses only what it appended for it.
  Outcome Continue(StateFile& state, uint64_t length);

 private:
  Outcome Rewrite(StateFile* state);
  Outcome AppendUnrecorded();
  Outcome AppendRecorded(StateFile& state);
  Outcome CutTo(uint64_t length);
  // Drops the state's pending lines that name this output.
  void Settle(StateFile& state) const;

  std::string path;      // as given, for the messages
  std::string resolved;  // absolute, every link resolved
  FileFacts facts;       // of the file when it was locked
  File lock;
  OutputRecord record;
  std::string token;  // this run's, in the state and the record
};

// Right after the state is read: marks that a run recorded in an output's
// record but did not live to save in the state (its pending line's token
// is in the record) are set in `state`, as that run would have set them.
void AdoptCommitted(StateFile& state);
