#include "output/ArticleOutput.h"

#include <algorithm>
#include <sstream>
#include <type_traits>
#include <utility>

#include "output/MboxForm.h"
#include "output/PlainForm.h"
#include "platform/File.h"

namespace {

void WritePlain(const Article& article, std::ostream& out) {
  WritePlainArticle(article, out);
}
void WritePlain(const ArticleHeader& header, std::ostream& out) {
  WritePlainHeader(header, out);
}

// What goes before the first message appended to the mbox at `path`, which
// held `length` bytes when it was opened. A file whose end cannot be read
// is taken to end inside a line: an empty line too many in the message
// before is better than two messages run together.
std::string MboxSeparatorFor(const std::string& path, uint64_t length) {
  constexpr size_t Looked = 2;
  if (length == 0) return {};
  char end[Looked];
  size_t wanted = length < Looked ? static_cast<size_t>(length) : Looked;
  size_t got = 0;
  File file;
  if (!file.OpenForReading(path, /*noWait=*/true).Ok() ||
      !file.ReadAt(length - wanted, end, wanted, got).Ok() || got != wanted) {
    return "\n\n";
  }
  return std::string(MboxSeparatorBefore(std::string_view(end, got)));
}

}  // namespace

Outcome ArticleOutput::Open(const std::string& where, OutputForm chosen,
                            bool appending, std::time_t fetched) {
  path = where;
  form = chosen;
  append = appending;
  fetchTime = fetched;
  if (form == OutputForm::Files) {
    Outcome opened = spool.Open(path);
    if (!opened.Ok()) Fail(opened.failure);
    return opened;
  }
  bool opened;
  if (path == StandardOutputPath) {
    toStandardOutput = true;
    opened = file.OpenStandardOutput();
  } else if (append) {
    opened = file.OpenForAppending(path.c_str());
  } else {
    opened = file.Open(path.c_str());
  }
  if (!opened) {
    Fail("cannot write " + path + ": " + file.Error().Text());
    return {failure};
  }
  wholeLength = file.OpenedLength();
  if (append && form == OutputForm::Mbox) {
    mboxSeparator = MboxSeparatorFor(path, wholeLength);
  }
  openedLength = wholeLength;
  return {};
}

void ArticleOutput::Open(SpoolOutput& into) {
  form = OutputForm::Spool;
  newsSpool = &into;
  path = into.Layout().Root();
}

bool ArticleOutput::Holds(uint64_t number) const {
  return form == OutputForm::Spool && newsSpool->Holds(number);
}

bool ArticleOutput::Holds(std::string_view group, uint64_t number) const {
  return form == OutputForm::Spool && newsSpool->Holds(group, number);
}

void ArticleOutput::Keep(uint64_t number) {
  newsSpool->Keep(number);
  Done(number);
}

bool ArticleOutput::Fail(const std::string& why) {
  if (!failed) failure = why;
  failed = true;
  return false;
}

bool ArticleOutput::FailWriting() {
  std::string where = toStandardOutput ? "standard output" : path;
  return Fail("cannot write " + where + ": " + file.Error().Text());
}

template <typename Block>
bool ArticleOutput::WriteBlock(uint64_t number, const Block& block,
                               bool whole) {
  if (failed) return false;
  if (!whole && !KeepsFailedBlocks()) return Done(number);
  if (form == OutputForm::Spool) {
    if constexpr (std::is_same_v<Block, Article>) {
      Outcome wrote = newsSpool->Write(number, block);
      if (!wrote.Ok()) return Fail(wrote.failure);
      written = newsSpool->BytesStored();
      return Done(number);
    } else {
      return Fail("a news spool keeps whole articles only");
    }
  }
  if (form == OutputForm::Files) {
    std::ostringstream text;
    WritePlain(block, text);
    std::string bytes = std::move(text).str();
    Outcome wrote = spool.Write(number, bytes);
    if (!wrote.Ok()) return Fail(wrote.failure);
    written += bytes.size();
    return Done(number);
  }
  uint64_t before = file.Written();
  if (form == OutputForm::Mbox) {
    // Written with the first message, so that a run that adds none leaves
    // the file as it was, and a cut after a failed write takes it away too.
    file.Stream() << std::exchange(mboxSeparator, {});
    WriteMboxMessage(block, fetchTime, file.Stream());
  } else {
    block.Write(file.Stream());
  }
  written = file.Written();
  if (append) {
    // Each block reaches the file whole or not at all.
    if (!file.Flush()) {
      file.CutBackTo(wholeLength);
      return FailWriting();
    }
    wholeLength += file.Written() - before;
  }
  if (file.Failed()) return FailWriting();
  return Done(number);
}

bool ArticleOutput::Done(uint64_t number) {
  unsettled.push_back({number, written});
  Settle(form == OutputForm::Files || form == OutputForm::Spool
             ? written
             : file.Reached());
  return true;
}

void ArticleOutput::Settle(uint64_t reached) {
  while (!unsettled.empty() && unsettled.front().end <= reached) {
    anyKept = true;
    keptThrough = unsettled.front().number;
    keptEnd = unsettled.front().end;
    unsettled.pop_front();
  }
}

std::optional<uint64_t> ArticleOutput::KeptThrough() const {
  if (!anyKept || !onDisk) return std::nullopt;
  return keptThrough;
}

bool ArticleOutput::Write(uint64_t number, const Article& article, bool whole) {
  return WriteBlock(number, article, whole);
}

bool ArticleOutput::Write(uint64_t number, const ArticleHeader& header,
                          bool whole) {
  return WriteBlock(number, header, whole);
}

bool ArticleOutput::Checkpoint(bool sync) {
  if (failed) return false;
  // Each article of a spool is on the disk when its Write returns.
  if (form == OutputForm::Spool) {
    onDisk = true;
    return true;
  }
  if (form == OutputForm::Files) {
    if (sync && !spool.SyncEntries().Ok()) return false;
    onDisk = true;
    return true;
  }
  if (!file.Flush()) return false;
  Settle(file.Reached());
  if (sync && !toStandardOutput && !file.Sync()) return false;
  onDisk = true;
  return true;
}

void ArticleOutput::NextGroup() {
  unsettled.clear();
  anyKept = false;
  keptThrough = 0;
  onDisk = false;
}

Outcome ArticleOutput::Close(bool sync) {
  onDisk = true;
  if (form == OutputForm::Spool) return {failure};
  if (form == OutputForm::Files) {
    // What was renamed into place counts once its names are on the disk,
    // also when a later article failed.
    if (sync) {
      Outcome synced = spool.SyncEntries();
      if (!synced.Ok()) {
        onDisk = false;
        Fail(synced.failure);
      }
    }
    return {failure};
  }
  file.Flush();
  Settle(file.Reached());
  if (file.Failed() && !toStandardOutput && !append) {
    // A failed write may have put part of what it was given in the file:
    // the blocks that reached it whole count, and the part of a block
    // behind them is cut off, as in an appended file.
    uint64_t length = file.Length();
    if (length > openedLength) Settle(std::min(written, length - openedLength));
    file.CutBackTo(KeptLength());
  }
  if (sync && !toStandardOutput && !file.Sync()) {
    onDisk = false;
    FailWriting();
  }
  bool failedBefore = file.Failed();
  if (!file.Close()) {
    if (!failedBefore) onDisk = false;
    FailWriting();
  }
  return {failure};
}
