#include "output/SpoolDirectory.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/File.h"

namespace {

constexpr unsigned DirectoryMode = 0775;

bool IsArticleNumber(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

// The article number a temporary file was meant for: ".123.tmp-XXXXXX".
bool IsLeftover(std::string_view name) {
  if (!name.starts_with('.')) return false;
  size_t end = name.find('.', 1);
  if (end == std::string_view::npos) return false;
  std::string_view number = name.substr(1, end - 1);
  return IsArticleNumber(number) && IsTemporaryName(name, number);
}

}  // namespace

Outcome SpoolDirectory::Open(const std::string& directory) {
  path = directory;
  FileResult made = MakeDirectory(path, DirectoryMode, false);
  if (made.error == EEXIST) return {path + " is not a directory"};
  if (!made.Ok()) {
    return {"cannot create directory " + path + ": " + made.Text()};
  }
  // Without the lock the leftovers stay: they are only clutter.
  bool alone = false;
  if (lock.LockDirectory(path, alone).Ok() && alone) RemoveLeftovers();
  return {};
}

Outcome SpoolDirectory::Write(uint64_t number, std::string_view text) const {
  FileResult written = ReplaceFile(path + '/' + std::to_string(number), text);
  if (written.Ok()) return {};
  return {"cannot write article " + std::to_string(number) + " to " + path +
          ": " + written.Text()};
}

Outcome SpoolDirectory::SyncEntries() const {
  FileResult synced = SyncDirectory(path);
  if (!synced.Ok()) {
    return {"cannot sync directory " + path + ": " + synced.Text()};
  }
  return {};
}

void SpoolDirectory::RemoveLeftovers() const {
  std::vector<std::string> names;
  if (!ListDirectory(path, names).Ok()) return;
  for (const std::string& name : names) {
    if (IsLeftover(name)) RemoveFile(path + '/' + name);
  }
}
