#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "article/Article.h"
#include "article/ArticleHeader.h"
#include "output/OutputFile.h"
#include "output/SpoolDirectory.h"
#include "output/SpoolOutput.h"
#include "state/Outcome.h"

// The forms the fetched articles can take.
enum class OutputForm {
  Wire,   // the blocks as they travel, CR LF and dot-stuffing kept
  Mbox,   // one mboxrd message each (output/MboxForm.h)
  Files,  // a directory with one file each, named by its number
  Spool,  // a news spool, whole articles only (output/SpoolOutput.h)
};

// The OUTPUTFILE that names the standard output.
constexpr std::string_view StandardOutputPath = "-";

// Where the fetched articles go, in their form: a file replaced by the run,
// a file appended to, the standard output ("-"), or a spool directory.
// Only the wire form written over a file keeps the old way of writing every
// block, the empty one of a refusal and the partial one of a broken reply
// included; every other output takes whole articles only, and an appended
// file only ever gains whole blocks: one that a failed write cut short is
// cut off again, as it is at the end of a replaced file.
class ArticleOutput {
 public:
  ArticleOutput() = default;
  ArticleOutput(const ArticleOutput&) = delete;
  ArticleOutput& operator=(const ArticleOutput&) = delete;

  // Opens `path` for `form`, appended to or replaced: "-" is standard
  // output (not for Files). `fetchTime` is the time an mbox message shows
  // when its Date field cannot be read. An appended mbox gets, with its
  // first new message, what its end lacks of the empty line that closes
  // its last one (MboxSeparatorBefore). A failure says which file and why,
  // ready for the terminal.
  Outcome Open(const std::string& path, OutputForm form, bool append,
               std::time_t fetchTime);
  // Opens the output for the spool form: the articles go into `spool`,
  // which the caller opened, begins and ends each group of, and keeps
  // alive as long as the output.
  void Open(SpoolOutput& spool);
  // Whether the spool holds article `number` of its group begun, or of
  // `group`, so that it is not fetched again; never in another form.
  bool Holds(uint64_t number) const;
  bool Holds(std::string_view group, uint64_t number) const;
  // Counts an article the spool holds as written, without writing it.
  void Keep(uint64_t number);
  // The bound of the output's waits for a reader (OutputFile::WaitAtMost).
  void WaitAtMost(long seconds) { file.WaitAtMost(seconds); }

  // Writes article `number`; `whole` says whether it came whole. False
  // once the output has failed: nothing more is written then.
  bool Write(uint64_t number, const Article& article, bool whole);
  bool Write(uint64_t number, const ArticleHeader& header, bool whole);

  // Ends the output, with what it holds on the disk before it returns when
  // `sync` (a state file is about to count the articles as fetched).
  Outcome Close(bool sync);

  // Between two groups written into one output that stays open: writes out
  // what was handed over, on the disk when `sync`, so that KeptThrough,
  // KeptLength and OnDisk answer for the group as they do after Close.
  // False when the output failed: Close then ends it and says why.
  bool Checkpoint(bool sync);
  // After a Checkpoint: the next group's numbers are counted afresh.
  void NextGroup();
  // True once a write or a sync has failed.
  bool Failed() const { return failed; }

  // The bytes written so far.
  uint64_t Written() const { return written; }

  // Whether the blocks of articles that did not come whole are written too
  // (the empty one of a refusal, the lines that came of a broken reply):
  // only in the wire form without APPEND, to a file or the standard output.
  bool KeepsFailedBlocks() const { return form == OutputForm::Wire && !append; }

  // After Close: the highest number handed to a Write that succeeded whose
  // block, and every block before it, is in the output, and on the disk
  // when Close was to sync: a state may count the articles up to it as
  // fetched. Nothing when no such number is (nothing written, or a sync
  // that failed). A failed write never lets it pass a block that was
  // still in the buffer.
  std::optional<uint64_t> KeptThrough() const;
  // After Close: the file's length behind the last block KeptThrough
  // counts (a file's length when nothing is kept), and whether its bytes
  // up to there are on the disk.
  uint64_t KeptLength() const { return openedLength + keptEnd; }
  bool OnDisk() const { return onDisk; }

 private:
  template <typename Block>
  bool WriteBlock(uint64_t number, const Block& block, bool whole);
  bool Fail(const std::string& why);
  // Fails with the file's write error: "cannot write PATH: REASON".
  bool FailWriting();
  // Notes that `number` was written, and counts as kept what has reached
  // the output.
  bool Done(uint64_t number);
  void Settle(uint64_t reached);

  OutputForm form = OutputForm::Wire;
  bool append = false;
  std::time_t fetchTime = 0;
  std::string path;
  bool toStandardOutput = false;
  OutputFile file;
  SpoolDirectory spool;
  SpoolOutput* newsSpool = nullptr;
  // In an appended file: the length behind its last whole block.
  uint64_t wholeLength = 0;
  // In an appended mbox: what still has to go before its first new message.
  std::string mboxSeparator;
  uint64_t written = 0;
  uint64_t openedLength = 0;
  // Numbers written whose blocks may not have reached the output yet, with
  // the count of bytes written behind each; at most a buffer's worth.
  struct Unsettled {
    uint64_t number = 0;
    uint64_t end = 0;
  };
  std::deque<Unsettled> unsettled;
  bool anyKept = false;
  uint64_t keptThrough = 0;
  uint64_t keptEnd = 0;
  bool onDisk = false;
  bool failed = false;
  std::string failure;
};
