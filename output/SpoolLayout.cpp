#include "output/SpoolLayout.h"

#include <cerrno>

#include "nntp/GroupName.h"
#include "platform/File.h"

namespace {

constexpr unsigned DirectoryMode = 0775;
// The digits of the largest 64-bit number.
constexpr size_t MaxNumberDigits = 20;

// Makes `path` a directory unless it is one; a symbolic link there is
// refused rather than followed.
Outcome MakeRealDirectory(const std::string& path) {
  EntryFacts facts;
  FileResult looked = LookAtEntry(path, facts);
  if (looked.Ok() && facts.symbolicLink) {
    return {path + " is a symbolic link"};
  }
  if (looked.Ok() && !facts.directory) return {path + " is not a directory"};
  if (looked.Ok()) return {};
  FileResult made = MakeDirectory(path, DirectoryMode, false);
  if (made.error == EEXIST) return {path + " is not a directory"};
  if (!made.Ok()) {
    return {"cannot create directory " + path + ": " + made.Text()};
  }
  return {};
}

// The root is followed wherever it leads, but must lead to a directory.
Outcome CheckRoot(const std::string& root) {
  File probe;
  FileResult opened = probe.OpenForReading(root + "/.", true);
  if (opened.error == ENOTDIR) return {root + " is not a directory"};
  if (!opened.Ok()) {
    return {"cannot open directory " + root + ": " + opened.Text()};
  }
  return {};
}

bool HasEmptyPart(std::string_view group) {
  return group.ends_with('.') || group.find("..") != std::string_view::npos;
}

}  // namespace

bool SpoolLayout::GroupDirectory(std::string_view group,
                                 std::string& path) const {
  path.clear();
  if (!GroupNameIsSafe(group) || HasEmptyPart(group)) return false;
  path = NewsDirectory();
  path += '/';
  for (char c : group) path += c == '.' ? '/' : c;
  return true;
}

bool SpoolLayout::ArticlePath(std::string_view group, uint64_t number,
                              std::string& path) const {
  if (!GroupDirectory(group, path)) return false;
  path += '/';
  path += std::to_string(number);
  return true;
}

bool SpoolLayout::OverviewPath(std::string_view group,
                               std::string& path) const {
  if (!GroupDirectory(group, path)) return false;
  path += "/.overview";
  return true;
}

Outcome SpoolLayout::MakeTree() const {
  Outcome made = CheckRoot(root);
  for (const std::string& path : {NewsDirectory(), DataDirectory(),
                                  OutgoingDirectory(), RejectsDirectory()}) {
    if (made.Ok()) made = MakeRealDirectory(path);
  }
  return made;
}

Outcome SpoolLayout::MakeGroupDirectory(std::string_view group) const {
  std::string target;
  if (!GroupDirectory(group, target)) {
    return {"the group name " + std::string(group) +
            " cannot name a directory of " + root};
  }
  Outcome made = CheckRoot(root);
  if (made.Ok()) made = MakeRealDirectory(NewsDirectory());
  // Each part from the top down, so a link anywhere on the way is met
  // before anything is made beyond it.
  for (size_t slash = NewsDirectory().size() + 1; made.Ok();) {
    slash = target.find('/', slash);
    made = MakeRealDirectory(target.substr(0, slash));
    if (slash == std::string::npos) break;
    ++slash;
  }
  return made;
}

Outcome SpoolLayout::WriteArticle(std::string_view group, uint64_t number,
                                  std::string_view text) const {
  std::string path;
  if (!ArticlePath(group, number, path)) {
    return {"the group name " + std::string(group) +
            " cannot name a directory of " + root};
  }
  FileResult written = ReplaceFile(path, text);
  if (written.Ok()) return {};
  return {"cannot write article " + std::to_string(number) + " to " +
          DirectoryOf(path) + ": " + written.Text()};
}

Outcome SpoolLayout::StageArticle(std::string_view group, uint64_t number,
                                  std::string_view text,
                                  std::string& temporary) const {
  std::string path;
  if (!ArticlePath(group, number, path)) {
    return {"the group name " + std::string(group) +
            " cannot name a directory of " + root};
  }
  FileResult written = WriteTemporaryBeside(path, text, temporary);
  if (written.Ok()) return {};
  return {"cannot write article " + std::to_string(number) + " to " +
          DirectoryOf(path) + ": " + written.Text()};
}

Outcome SpoolLayout::LinkArticle(std::string_view fromGroup,
                                 uint64_t fromNumber, std::string_view toGroup,
                                 uint64_t toNumber) const {
  std::string from;
  std::string to;
  if (!ArticlePath(fromGroup, fromNumber, from) ||
      !ArticlePath(toGroup, toNumber, to)) {
    return {"the group name " +
            std::string(from.empty() ? fromGroup : toGroup) +
            " cannot name a directory of " + root};
  }
  FileResult linked = LinkFile(from, to);
  if (linked.Ok() || linked.error == EEXIST) return {};
  return {"cannot link article " + std::to_string(toNumber) + " into " +
          DirectoryOf(to) + ": " + linked.Text()};
}

bool IsArticleFileName(std::string_view name) {
  if (name.empty() || name.size() > MaxNumberDigits || name[0] == '0')
    return false;
  for (char c : name) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}
