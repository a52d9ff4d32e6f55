#include "cli/ArticleOutput.h"

#include <sstream>
#include <utility>

#include "article/MboxForm.h"
#include "article/PlainForm.h"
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
  return {};
}

bool ArticleOutput::Fail(const std::string& why) {
  if (!failed) failure = why;
  failed = true;
  return false;
}

template <typename Block>
bool ArticleOutput::WriteBlock(uint64_t number, const Block& block,
                               bool whole) {
  if (failed) return false;
  if (!whole && !KeepsFailedBlocks()) return true;
  if (form == OutputForm::Files) {
    std::ostringstream text;
    WritePlain(block, text);
    std::string bytes = std::move(text).str();
    Outcome wrote = spool.Write(number, bytes);
    if (!wrote.Ok()) return Fail(wrote.failure);
    written += bytes.size();
    return true;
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
  std::string where = toStandardOutput ? "standard output" : path;
  if (append) {
    // Each block reaches the file whole or not at all.
    if (!file.Flush()) {
      file.CutBackTo(wholeLength);
      return Fail("cannot write " + where + ": " + file.Error().Text());
    }
    wholeLength += file.Written() - before;
  }
  if (file.Failed()) {
    return Fail("cannot write " + where + ": " + file.Error().Text());
  }
  return true;
}

bool ArticleOutput::Write(uint64_t number, const Article& article, bool whole) {
  return WriteBlock(number, article, whole);
}

bool ArticleOutput::Write(uint64_t number, const ArticleHeader& header,
                          bool whole) {
  return WriteBlock(number, header, whole);
}

Outcome ArticleOutput::Close(bool sync) {
  if (form == OutputForm::Files) {
    if (failed) return {failure};
    if (sync) {
      Outcome synced = spool.SyncEntries();
      if (!synced.Ok()) Fail(synced.failure);
      return synced;
    }
    return {};
  }
  std::string where = toStandardOutput ? "standard output" : path;
  if (sync && !toStandardOutput && !file.Sync()) {
    Fail("cannot write " + where + ": " + file.Error().Text());
  }
  if (!file.Close()) {
    Fail("cannot write " + where + ": " + file.Error().Text());
  }
  return {failure};
}
