#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "state/Outcome.h"

// The places of a news spool under its root, as offline readers expect
// them:
//   ROOT/news/comp/lang/c/123        article 123 of comp.lang.c
//   ROOT/news/comp/lang/c/.overview  its overview lines
//   ROOT/data/active, newsgroups, overview.fmt, state
//   ROOT/out.going/, ROOT/out.going/rejects/   postings written offline
// The root may be a symbolic link (a spool on another disk), and so may any
// directory above it. Below the root nothing is followed: a directory the
// spool needs that is a symbolic link is refused, never entered, and a file
// is only ever replaced by renaming a new one over its name, which replaces
// a symbolic link there instead of writing through it. Holds only the
// root's path; copies freely.
class SpoolLayout {
 public:
  explicit SpoolLayout(std::string spoolRoot) : root(std::move(spoolRoot)) {}

  const std::string& Root() const { return root; }
  std::string NewsDirectory() const { return root + "/news"; }
  std::string DataDirectory() const { return root + "/data"; }
  std::string ActivePath() const { return DataDirectory() + "/active"; }
  std::string NewsgroupsPath() const { return DataDirectory() + "/newsgroups"; }
  std::string OverviewFormatPath() const {
    return DataDirectory() + "/overview.fmt";
  }
  std::string StatePath() const { return DataDirectory() + "/state"; }
  std::string OutgoingDirectory() const { return root + "/out.going"; }
  std::string RejectsDirectory() const {
    return OutgoingDirectory() + "/rejects";
  }

  // The directory of `group`, its dots turned into slashes, in `path`.
  // False, with `path` left empty, for a name that could lead out of the
  // spool (nntp/GroupName.h) or that has an empty part ("comp." or
  // "comp..c"): nothing is made of such a name.
  bool GroupDirectory(std::string_view group, std::string& path) const;
  // The file of article `number` of `group`, named by the number in
  // decimal; false as GroupDirectory.
  bool ArticlePath(std::string_view group, uint64_t number,
                   std::string& path) const;
  // The group's ".overview"; false as GroupDirectory.
  bool OverviewPath(std::string_view group, std::string& path) const;

  // Makes ROOT/news, ROOT/data, ROOT/out.going and ROOT/out.going/rejects
  // where they are missing, with mode 0775 less the umask; the root itself
  // must exist. Failures:
  //   "/x/spool is not a directory"     (the root, or a file in the way)
  //   "cannot open directory /x/spool: <system's text>"
  //   "/x/spool/news is a symbolic link"
  //   "cannot create directory /x/spool/news: <system's text>"
  Outcome MakeTree() const;

  // Makes the group's directory and each one between it and ROOT/news,
  // as MakeTree does, with the same failures, and for an unsafe name:
  //   "the group name a/../b cannot name a directory of /x/spool"
  Outcome MakeGroupDirectory(std::string_view group) const;

  // Writes `text` as article `number` of `group` (whose directory must be
  // made): to a temporary file beside it, synced and renamed, so the name
  // only ever holds a whole article. On failure the old file stays:
  //   "cannot write article 123 to /x/spool/news/comp/lang/c: <text>"
  Outcome WriteArticle(std::string_view group, uint64_t number,
                       std::string_view text) const;
  // Writes `text` for article `number` of `group` (whose directory must be
  // made) to a temporary file beside its own, not synced and not named:
  // the caller waits for the disk once for many (SyncFileSystemOf) and
  // then renames each into place. Its path goes to `temporary`. Failures
  // as WriteArticle's, with nothing left behind.
  Outcome StageArticle(std::string_view group, uint64_t number,
                       std::string_view text, std::string& temporary) const;

  // Gives article `fromNumber` of `fromGroup` the further name `toNumber`
  // in `toGroup` (a hard link: a crosspost stored once). A file already
  // under that number is kept as it is and counts as success: the same
  // server gives one number to one article in a group.
  //   "cannot link article 123 into /x/spool/news/comp/lang/c: <text>"
  Outcome LinkArticle(std::string_view fromGroup, uint64_t fromNumber,
                      std::string_view toGroup, uint64_t toNumber) const;

 private:
  std::string root;
};

// True when `name` is an article's file name: decimal digits only, without
// a leading zero.
bool IsArticleFileName(std::string_view name);
