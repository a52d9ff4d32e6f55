#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "article/Article.h"
#include "output/ActiveFile.h"
#include "output/OverviewFile.h"
#include "output/SpoolLayout.h"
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

  // Makes the spool's tree below `root` (which must exist), reads its
  // active file, and writes overview.fmt when it is missing. `runGroups`
  // are the groups the run fetches: the only ones a crosspost is linked
  // into. Failures are those of SpoolLayout::MakeTree and ActiveFile::Read
  // (an active file that cannot be read is never overwritten).
  Outcome Open(const std::string& root, std::set<std::string> runGroups);

  // Starts `group`: makes its directory and reads its .overview. Failures
  // are those of SpoolLayout::MakeGroupDirectory and OverviewFile::Read.
  Outcome BeginGroup(std::string_view group);
  // True when article `number` of the group begun is in the spool already:
  // it is not to be fetched again.
  bool Holds(uint64_t number) const;
  // Stores article `number` of the group begun, with its overview line,
  // and links it into the other places its Xref field names in groups of
  // the run (the overview line of each written at once). A failed link
  // leaves that place to be fetched in its own group.
  //   "cannot write article 123 to /x/news/comp/lang/c: <system's text>"
  Outcome Write(uint64_t number, const Article& article);
  // Writes the group's .overview and active line (its high the highest of
  // the old one, `lastArticle` and the stored numbers; its low the lowest
  // stored). The articles are on the disk before either names them.
  Outcome EndGroup(uint64_t lastArticle);
  // Writes the active file.
  Outcome Close();

  // The articles stored, and the places given to them by a link.
  uint64_t Stored() const { return stored; }
  uint64_t Linked() const { return linked; }

 private:
  void LinkCrossposts(uint64_t number, const std::string& xref);

  SpoolLayout layout{""};
  std::set<std::string> groups;
  ActiveFile active;
  std::string group;
  std::string directory;
  OverviewFile overview;
  uint64_t stored = 0;
  uint64_t linked = 0;
};
