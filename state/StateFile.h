#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/File.h"
#include "state/Outcome.h"
#include "state/StateLine.h"

// What earlier runs fetched: the highest article number of each server,
// port and group, and the output files a run was appending to when it
// died. Owns the lock that keeps two runs from using the file at once,
// from Open until the object dies; copies are deleted.
//
// The file is plain text, one line each, ended by LF:
//
//   # ngfetch state: SERVER PORT GROUP NUMBER, the highest article fetched
//   news.example.org 119 comp.lang.c 48213
//   pending 1048576 2049:131 Xy7Kq2 /home/ann/news/out.txt
//
// - A line whose first non-blank byte is '#' is a comment; a line of
//   blanks (spaces, tabs) or nothing is blank. Both are kept as they are.
// - SERVER PORT GROUP NUMBER, fields parted by blanks: the host name or
//   address as given on the command line (no blanks), the port as a
//   decimal from 1 to 65535, the group name (no blanks) and the highest
//   article number fetched from it, an unsigned 64-bit decimal. Servers
//   compare without regard to ASCII case, as host names do; groups compare
//   exactly. No server may be called "pending".
// - pending LENGTH DEVICE:INODE TOKEN PATH: a run began appending to the
//   output file PATH, the file with those numbers, when it was LENGTH
//   bytes long, and has not finished; TOKEN (letters and digits) names the
//   run in the record beside the output (output/OutputRecord.h). PATH is
//   absolute with every link resolved, the rest of the line after the
//   blanks that follow TOKEN, blanks and all. The older form, pending
//   LENGTH PATH, holds the path as it was typed; it is still read.
// - Any other line, a line of those two kinds holding a control byte other
//   than a tab, or a second line for the same server, port and group or
//   the same output path is an error: the file is then never written.
//
// The last line may lack its LF. Lines are written back in the order they
// were read, those of other servers and groups and outputs byte for byte;
// new lines go at the end, and a written file starts with the comment
// shown above.
class StateFile {
 public:
  StateFile() = default;
  StateFile(const StateFile&) = delete;
  StateFile& operator=(const StateFile&) = delete;

  // Takes the lock on `path` plus ".lock" (a file beside it, created when
  // missing and never replaced), waiting up to `waitSeconds` for a run that
  // holds it (0: as long as it takes), then reads `path`. A `path` that is
  // a symbolic link stands for its target: the lock and every save are
  // beside the target, and the link stays. A missing file is created
  // holding no marks, so that a place where no state can be kept fails
  // before anything is fetched. Removes the temporary files that a save
  // killed half-way left beside it. Neither file is waited on in its open,
  // nor the lock opened through a link: one that is no regular file fails.
  // Failures, the object then holding nothing that Save would write:
  //   "cannot lock /x/s.lock within 5 s: another run holds it"
  //   "cannot lock /x/s.lock: <system's text>"
  //   "cannot lock /x/s.lock: not a regular file"
  //   "cannot read state file /x/s: <system's text>"
  //   "cannot read state file /x/s: not a regular file"
  //   "state file /x/s: line 3: <what is wrong>: \"<the line>\""
  // and those of Save.
  Outcome Open(const std::string& path, unsigned waitSeconds);

  // The highest article number recorded for the group, or nothing.
  std::optional<uint64_t> Mark(std::string_view server, uint16_t port,
                               std::string_view group) const;
  // Records `number` for the group, in its line or a new one at the end.
  // Refuses a name that the file cannot hold:
  //   "cannot keep server \"a b\" in state file /x/s: ..."
  Outcome SetMark(std::string_view server, uint16_t port,
                  std::string_view group, uint64_t number);
  // SetMark for each mark line, up to the first refusal.
  Outcome SetMarks(const std::vector<StateLine>& marks);

  // The pending line for the output path `outputPath`, compared as it
  // stands in the line, or null; Pending gives its length.
  const StateLine* FindPending(std::string_view outputPath) const;
  std::vector<StateLine> PendingLines() const;
  std::optional<uint64_t> Pending(std::string_view outputPath) const;
  // Records that a run begins appending to `outputPath` at `length` bytes,
  // in the newer form when `identity` is given. Refuses a path that the
  // file cannot hold (a control byte, a leading blank):
  //   "cannot keep output path \"...\" in state file /x/s: ..."
  Outcome SetPending(std::string_view outputPath, uint64_t length,
                     const std::optional<OutputIdentity>& identity = {});
  void ClearPending(std::string_view outputPath);

  // Replaces the file with the lines held now, in one step: they are
  // written to a new file beside it, synced and renamed over it, and then
  // the directory is synced. A reader, or a run after a crash at any
  // moment, finds the old lines or the new ones, never a mix. Failures
  // leave the old file in place and remove the new one:
  //   "cannot save state file /x/s: <system's text>"
  //   "state file /x/s was not read; it is left as it is"
  Outcome Save();

  // The text that Save writes.
  std::string Text() const;

 private:
  Outcome Read();
  Outcome Parse(std::string_view text);

  std::string path;    // as given, for the messages
  std::string target;  // the file written: `path`, or the target of a link
  int mode = -1;       // the file's permission bits, kept by every save
  File lock;
  bool loaded = false;  // false while the lines are not the file's
  std::vector<StateLine> lines;
};
