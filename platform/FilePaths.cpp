// Calls on paths rather than on an open file: names, links, directories.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/File.h"
#include "platform/FileCalls.h"

namespace {

// Links followed by hand before a path counts as unresolvable, as many as
// the system itself follows.
constexpr int FollowedLinks = 40;

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

FileResult MakeOneDirectory(const std::string& path, unsigned mode) {
  if (mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return {};
  if (errno == EEXIST && IsDirectory(path)) return {};
  return Failure();
}

}  // namespace

bool IsSymbolicLink(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

std::string ResolvedPath(const std::string& path) {
  std::string missing = path;
  // A link to a file not made yet stands for that file: its target is
  // followed by hand, as far as the system follows links.
  for (int link = 0; link < FollowedLinks; ++link) {
    if (char* resolved = realpath(missing.c_str(), nullptr)) {
      std::string whole = resolved;
      free(resolved);
      return whole;
    }
    if (errno != ENOENT || NameOf(missing).empty()) return {};
    std::array<char, PATH_MAX> target{};
    ssize_t length = readlink(missing.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<size_t>(length) == target.size()) break;
    std::string next(target.data(), static_cast<size_t>(length));
    missing = next.starts_with('/') ? next : DirectoryOf(missing) + '/' + next;
  }
  if (IsSymbolicLink(missing)) return {};
  char* directory = realpath(DirectoryOf(missing).c_str(), nullptr);
  if (directory == nullptr) return {};
  std::string whole = directory;
  free(directory);
  if (whole.back() != '/') whole += '/';
  return whole + std::string(NameOf(missing));
}

FileResult RenameFile(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0) return Failure();
  return {};
}

FileResult RemoveFile(const std::string& path) {
  if (unlink(path.c_str()) != 0) return Failure();
  return {};
}

FileResult ReplaceFile(const std::string& path, std::string_view bytes,
                       int mode) {
  File file;
  std::string temporary;
  FileResult result = file.CreateTemporaryBeside(path, temporary);
  if (result.Ok() && mode >= 0) {
    result = file.SetMode(static_cast<unsigned>(mode));
  }
  if (result.Ok()) result = file.WriteAll(bytes);
  if (result.Ok()) result = file.Sync();
  if (result.Ok()) result = file.Close();
  if (result.Ok()) result = RenameFile(temporary, path);
  if (!result.Ok() && !temporary.empty()) {
    file.Close();
    unlink(temporary.c_str());
  }
  return result;
}

FileResult WriteTemporaryBeside(const std::string& path, std::string_view bytes,
                                std::string& temporaryPath) {
  File file;
  temporaryPath.clear();
  FileResult result = file.CreateTemporaryBeside(path, temporaryPath);
  if (result.Ok()) result = file.WriteAll(bytes);
  if (result.Ok()) result = file.Close();
  if (!result.Ok() && !temporaryPath.empty()) {
    file.Close();
    unlink(temporaryPath.c_str());
    temporaryPath.clear();
  }
  return result;
}

FileResult SyncFileSystemOf(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Failure();
  FileResult result;
  if (syncfs(fd) != 0) result = Failure();
  close(fd);
  return result;
}

FileResult MakeDirectory(const std::string& path, unsigned mode,
                         bool makeParents) {
  if (makeParents) {
    // Each directory above, from the top down; a run of slashes or a
    // leading one makes no empty name.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      if (path[slash - 1] == '/') continue;
      // A file in the way is left for the last mkdir to report.
      FileResult made = MakeOneDirectory(path.substr(0, slash), mode);
      if (!made.Ok() && made.error != EEXIST) return made;
    }
  }
  return MakeOneDirectory(path, mode);
}

FileResult SyncDirectory(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failure();
  FileResult result;
  while (fsync(fd) != 0) {
    if (errno == EINTR) continue;
    result = Failure();
    break;
  }
  close(fd);
  return result;
}

FileResult ListDirectory(const std::string& path,
                         std::vector<std::string>& names) {
  names.clear();
  DIR* directory = opendir(path.c_str());
  if (directory == nullptr) return Failure();
  FileResult result;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(directory);
    if (entry == nullptr) {
      if (errno != 0) result = Failure();
      break;
    }
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(directory);
  return result;
}

std::string DirectoryOf(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string_view NameOf(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

FileResult LookAtEntry(const std::string& path, EntryFacts& facts) {
  facts = {};
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return Failure();
  facts.regular = S_ISREG(info.st_mode);
  facts.directory = S_ISDIR(info.st_mode);
  facts.symbolicLink = S_ISLNK(info.st_mode);
  facts.modified = static_cast<int64_t>(info.st_mtim.tv_sec);
  return {};
}

FileResult ReadFileNoLink(const std::string& path, std::string& bytes) {
  bytes.clear();
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Failure();
  std::string whole;
  std::array<char, ReadChunkSize> chunk;
  FileResult result;
  for (;;) {
    ssize_t count = read(fd, chunk.data(), chunk.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) result = Failure();
    if (count <= 0) break;
    whole.append(chunk.data(), static_cast<size_t>(count));
  }
  close(fd);
  if (result.Ok()) bytes = std::move(whole);
  return result;
}

FileResult LinkFile(const std::string& from, const std::string& to) {
  if (link(from.c_str(), to.c_str()) != 0) return Failure();
  return {};
}

FileResult RenameWithoutReplacing(const std::string& from,
                                  const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                RENAME_NOREPLACE) == 0) {
    return {};
  }
  if (errno != EINVAL && errno != ENOSYS) return Failure();
  // A file system without the flag: a second name, then the first removed,
  // which never replaces a file either.
  if (link(from.c_str(), to.c_str()) != 0) return Failure();
  if (unlink(from.c_str()) != 0) return Failure();
  return {};
}

FileResult SetModifiedTime(const std::string& path, int64_t seconds) {
  timespec times[2] = {{static_cast<time_t>(seconds), 0},
                       {static_cast<time_t>(seconds), 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return Failure();
  return {};
}
