#include "output/SpoolOutput.h"

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <utility>

#include "output/OverviewLine.h"
#include "output/PlainForm.h"
#include "platform/File.h"

namespace {

constexpr unsigned DirectoryMode = 0775;

// Whether a regular file, not a link, stands at `path`.
bool IsArticleFile(const std::string& path) {
  EntryFacts facts;
  return LookAtEntry(path, facts).Ok() && facts.regular;
}

// Removes the temporary files of articles that a killed run left in a
// group's directory; the lock on the spool keeps every other run out.
void RemoveLeftovers(const std::string& directory) {
  std::vector<std::string> names;
  if (!ListDirectory(directory, names).Ok()) return;
  for (const std::string& name : names) {
    size_t mark = name.find(".tmp-");
    if (name[0] != '.' || mark == std::string::npos) continue;
    std::string_view number = std::string_view(name).substr(1, mark - 1);
    if (IsArticleFileName(number) && IsTemporaryName(name, number)) {
      RemoveFile(directory + '/' + name);
    }
  }
}

}  // namespace

Outcome SpoolOutput::Open(const std::string& root,
                          std::set<std::string> runGroups) {
  layout = SpoolLayout(root);
  groups = std::move(runGroups);
  if (FileResult made = MakeDirectory(root, DirectoryMode, false); !made.Ok()) {
    if (made.error != EEXIST) {
      return {"cannot create directory " + root + ": " + made.Text()};
    }
  }
  Outcome made = layout.MakeTree();
  if (!made.Ok()) return made;
  Outcome read = ReadActive();
  if (!read.Ok()) return read;
  EntryFacts facts;
  if (LookAtEntry(layout.OverviewFormatPath(), facts).error == ENOENT) {
    FileResult wrote = ReplaceFile(layout.OverviewFormatPath(),
                                   OverviewFormatText, /*mode=*/-1);
    if (!wrote.Ok()) {
      return {"cannot write " + layout.OverviewFormatPath() + ": " +
              wrote.Text()};
    }
  }
  return {};
}

Outcome SpoolOutput::Lock(unsigned waitSeconds) {
  std::string lockPath = layout.DataDirectory() + "/lock";
  FileResult locked = lock.LockExclusive(lockPath, waitSeconds);
  if (locked.error == LockTimedOut) {
    return {"cannot lock " + lockPath + " within " +
            std::to_string(waitSeconds) + " s: another run holds it"};
  }
  if (!locked.Ok()) return {"cannot lock " + lockPath + ": " + locked.Text()};
  return {};
}

Outcome SpoolOutput::ReadActive() {
  active = ActiveFile{};
  return active.Read(layout.ActivePath());
}

Outcome SpoolOutput::BeginGroup(std::string_view name) {
  group = std::string(name);
  directory.clear();
  Outcome made = layout.MakeGroupDirectory(group);
  if (!made.Ok()) return made;
  layout.GroupDirectory(group, directory);
  std::string path;
  layout.OverviewPath(group, path);
  overview = OverviewFile{};
  Outcome read = overview.Read(path);
  if (!read.Ok()) return read;
  // A line whose file has gone (expired, or removed by hand) would show an
  // article the reader cannot open.
  overview.DropMissing(directory);
  RemoveLeftovers(directory);
  return {};
}

bool SpoolOutput::Holds(uint64_t number) const {
  return !directory.empty() &&
         IsArticleFile(directory + '/' + std::to_string(number));
}

bool SpoolOutput::Holds(std::string_view other, uint64_t number) const {
  std::string path;
  return layout.ArticlePath(other, number, path) && IsArticleFile(path);
}

void SpoolOutput::Keep(uint64_t number) {
  if (overview.Has(number)) return;
  std::string text;
  if (!ReadFileNoLink(directory + '/' + std::to_string(number), text).Ok()) {
    return;
  }
  overview.Set(number, OverviewLine(number, ReadOverviewFields(text)));
}

Outcome SpoolOutput::Write(uint64_t number, const Article& article) {
  // A crosspost linked here since it was asked for is that article: its
  // link stays.
  if (Holds(number)) {
    Keep(number);
    return {};
  }
  std::ostringstream out;
  WritePlainArticle(article, out);
  std::string text = std::move(out).str();
  // Under a temporary name until the group ends: the disk is waited for
  // once for all of them, and only then do they get their names.
  Staged staged{number, {}, {}};
  Outcome wrote = layout.StageArticle(group, number, text, staged.temporary);
  if (!wrote.Ok()) return wrote;
  ++stored;
  bytes += text.size();
  OverviewFields fields = ReadOverviewFields(text);
  overview.Set(number, OverviewLine(number, fields));
  if (fields.hasXref) staged.xref = std::move(fields.xref);
  staging.push_back(std::move(staged));
  return {};
}

Outcome SpoolOutput::PlaceStaged() {
  Outcome placed;
  if (!staging.empty()) {
    if (FileResult synced = SyncFileSystemOf(directory); !synced.Ok()) {
      placed = {"cannot sync directory " + directory + ": " + synced.Text()};
    }
  }
  for (Staged& staged : staging) {
    std::string path = directory + '/' + std::to_string(staged.number);
    if (placed.Ok()) {
      FileResult renamed = RenameFile(staged.temporary, path);
      if (renamed.Ok()) {
        if (!staged.xref.empty()) LinkCrossposts(staged.number, staged.xref);
        continue;
      }
      placed = {"cannot write article " + std::to_string(staged.number) +
                " to " + directory + ": " + renamed.Text()};
    }
    // What did not get its name is fetched again by the next run.
    RemoveFile(staged.temporary);
    overview.Remove(staged.number);
  }
  staging.clear();
  if (!placed.Ok()) return placed;
  // The articles' names are on the disk before a line names them.
  if (FileResult synced = SyncDirectory(directory); !synced.Ok()) {
    return {"cannot sync directory " + directory + ": " + synced.Text()};
  }
  return {};
}

void SpoolOutput::LinkCrossposts(uint64_t number, const std::string& xref) {
  for (const XrefPlace& place : ParseXref(xref)) {
    if (place.group == group || !groups.contains(place.group)) continue;
    if (!layout.MakeGroupDirectory(place.group).Ok()) continue;
    if (!layout.LinkArticle(group, number, place.group, place.number).Ok()) {
      continue;
    }
    std::string path;
    std::string linkPath;
    layout.OverviewPath(place.group, path);
    layout.ArticlePath(place.group, place.number, linkPath);
    std::string text;
    OverviewFile other;
    // The other group's line is its own: its number there.
    if (!other.Read(path).Ok() || !ReadFileNoLink(linkPath, text).Ok()) {
      continue;
    }
    other.Set(place.number,
              OverviewLine(place.number, ReadOverviewFields(text)));
    if (other.Write().Ok()) ++linked;
  }
}

Outcome SpoolOutput::EndGroup(uint64_t lastArticle) {
  if (!directory.empty()) {
    if (Outcome placed = PlaceStaged(); !placed.Ok()) return placed;
  }
  Outcome wrote = overview.Write();
  if (!wrote.Ok()) return wrote;
  std::vector<uint64_t> numbers = overview.Numbers();
  ActiveRange range;
  if (std::optional<ActiveRange> before = active.Find(group)) range = *before;
  range.high = std::max(range.high, lastArticle);
  if (!numbers.empty()) {
    range.high = std::max(range.high, numbers.back());
    range.low = numbers.front();
  } else {
    // No article held: the low number is one past the high.
    range.low = range.high + 1;
  }
  active.Set(group, range);
  return active.Write();
}

Outcome SpoolOutput::Close() { return active.Write(); }
