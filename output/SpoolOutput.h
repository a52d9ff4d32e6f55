#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "article/Article.h"
#include "output/ActiveFile.h"
#include "output/OverviewFile.h"
#include "output/SpoolLayout.h"
#include "platform/File.h"
#include "state/Outcome.h"

// A news spool as the output of a run, group after group: each article its
// own file under ROOT/news (output/SpoolLayout), its overview line in the
// group's .overview, the group's range in ROOT/data/active, and the field
// list in ROOT/data/overview.fmt, so that a reader finds the spool whole
// after every group. An article crossposted to another group of the run is
// stored once: its further places (from its Xref field) are hard links,
// with their overview lines, and count as held there. Copies are deleted.
class SpoolOutput {
 public:
  SpoolOutput() = default;
  SpoolOutput(const SpoolOutput&) = delete;
  SpoolOutput& operator=(const SpoolOutput&) = delete;

  // Makes `root` when it is missing (the directory above it must exist)
  // and the spool's tree below it, reads its active file, and writes
  // overview.fmt when it is missing. `runGroups` are the groups the run
  // fetches: the only ones a crosspost is linked into (LinkInto may name
  // them later). Failures are those of SpoolLayout::MakeTree and
  // ActiveFile::Read (an active file that cannot be read is never
  // overwritten), and
  //   "cannot create directory /x/spool: <system's text>"
  Outcome Open(const std::string& root, std::set<std::string> runGroups = {});
  // Takes an exclusive lock on ROOT/data/lock, held until the object dies,
  // so that no two runs write one spool at once; another run's lock is
  // waited for up to `waitSeconds` (0: as long as it takes). Call it after
  // Open:
  // Another run may have written the active file before the lock was
  // had: read it again then (ReadActive).
  //   "cannot lock /x/spool/data/lock within 120 s: another run holds it"
  Outcome Lock(unsigned waitSeconds);
  // Reads the active file again, after something else changed it (another
  // run before the lock, an expiry); failures as ActiveFile::Read.
  Outcome ReadActive();
  void LinkInto(std::set<std::string> runGroups) {
    groups = std::move(runGroups);
  }
  const SpoolLayout& Layout() const { return layout; }

  // Starts `group`: makes its directory and reads its .overview. Failures
  // are those of SpoolLayout::MakeGroupDirectory and OverviewFile::Read.
  Outcome BeginGroup(std::string_view group);
  // True when article `number` of the group begun, or of `group`, is in
  // the spool already: it is not to be fetched again.
  bool Holds(uint64_t number) const;
  bool Holds(std::string_view group, uint64_t number) const;
  // Counts a held article of the group begun as stored, giving it its
  // overview line when it has none (a run killed before the group's end
  // left the file without it).
  void Keep(uint64_t number);
  // Stores article `number` of the group begun, with its overview line:
  // under a temporary name beside its own until EndGroup.
  //   "cannot write article 123 to /x/news/comp/lang/c: <system's text>"
  Outcome Write(uint64_t number, const Article& article);
  // Ends the group begun: waits once until its stored articles are on the
  // disk, gives each its name and links it into the other places its Xref
  // field names in groups of the run (the overview line of each written at
  // once; a failed link leaves that place to be fetched in its own group),
  // then writes the group's .overview and active line (its high the
  // highest of the old one, `lastArticle` and the stored numbers; its low
  // the lowest stored). The articles are on the disk before either names
  // them, and an article that could not be put there has no line: the
  // next run fetches it again. A run killed before leaves temporary files,
  // which the next BeginGroup of the group removes.
  //   "cannot sync directory /x/news/comp/lang/c: <system's text>"
  Outcome EndGroup(uint64_t lastArticle);
  // Writes the active file.
  Outcome Close();

  // The articles stored, and the places given to them by a link.
  uint64_t Stored() const { return stored; }
  uint64_t Linked() const { return linked; }
  // The bytes of the articles stored.
  uint64_t BytesStored() const { return bytes; }

 private:
  void LinkCrossposts(uint64_t number, const std::string& xref);
  Outcome PlaceStaged();

  // An article written under its temporary name, and its Xref value.
  struct Staged {
    uint64_t number = 0;
    std::string temporary;
    std::string xref;
  };

  SpoolLayout layout{""};
  File lock;
  std::set<std::string> groups;
  ActiveFile active;
  std::string group;
  std::string directory;
  OverviewFile overview;
  std::vector<Staged> staging;
  uint64_t stored = 0;
  uint64_t linked = 0;
  uint64_t bytes = 0;
};
