#include "platform/File.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <utility>

#include "platform/Break.h"
#include "platform/TestHookState.h"
#include "platform/Waiting.h"

namespace {

constexpr mode_t CreatedFileMode = 0664;
constexpr size_t ReadChunkSize = 65536;
// How long a lock waiter rests between two looks at the lock.
constexpr auto LockRetryStep = std::chrono::milliseconds(10);
// How long a writer waiting for a FIFO's reader rests between two opens.
constexpr int64_t ReaderRetryMilliseconds = 10;

// Links followed by hand before a path counts as unresolvable, as many as
// the system itself follows.
constexpr int FollowedLinks = 40;

constexpr std::string_view TemporaryMark = ".tmp-";
constexpr std::string_view NameLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t RandomLetters = 6;
// Names tried before giving up, each new with odds of 1 in 62^6 of a clash.
constexpr int TemporaryTries = 100;

FileResult Failure() { return {errno}; }

FileResult OpenPath(int& fd, const std::string& path, int flags) {
  int opened = open(path.c_str(), flags | O_CLOEXEC, CreatedFileMode);
  if (opened < 0) return Failure();
  fd = opened;
  return {};
}

std::string RandomLettersText() {
  std::random_device source;
  std::uniform_int_distribution<size_t> pick(0, NameLetters.size() - 1);
  std::string letters;
  for (size_t i = 0; i < RandomLetters; ++i)
    letters += NameLetters[pick(source)];
  return letters;
}

FileResult RegularOnly(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return Failure();
  if (!S_ISREG(info.st_mode)) return {NotRegularFile};
  return {};
}

void FillFacts(const struct stat& status, FileFacts& facts) {
  facts.regular = S_ISREG(status.st_mode);
  facts.characterDevice = S_ISCHR(status.st_mode);
  facts.directory = S_ISDIR(status.st_mode);
  facts.groupReads = (status.st_mode & S_IRGRP) != 0;
  facts.othersRead = (status.st_mode & S_IROTH) != 0;
  facts.groupWrites = (status.st_mode & S_IWGRP) != 0;
  facts.othersWrite = (status.st_mode & S_IWOTH) != 0;
  facts.size = static_cast<uint64_t>(status.st_size);
  facts.device = static_cast<uint64_t>(status.st_dev);
  facts.inode = static_cast<uint64_t>(status.st_ino);
  facts.mode = static_cast<unsigned>(status.st_mode & 07777);
}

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

std::string FileResult::Text() const {
  if (error == LockTimedOut) return "the lock is held by another holder";
  if (error == NoReaderInTime) return "no reader opened it within TIMEOUT";
  if (error == NothingReadInTime) {
    return "its reader took nothing within TIMEOUT";
  }
  if (error == NotRegularFile) return "not a regular file";
  return std::strerror(error);
}

File::~File() {
  if (fd >= 0) close(fd);
}

File::File(File&& other) noexcept : fd(std::exchange(other.fd, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd = std::exchange(other.fd, -1);
  }
  return *this;
}

FileResult File::OpenForAppending(const std::string& path) {
  Close();
  return OpenPath(fd, path, O_WRONLY | O_CREAT | O_APPEND);
}

FileResult File::OpenForWriting(const std::string& path, bool truncate) {
  Close();
  return OpenPath(fd, path, O_WRONLY | O_CREAT | (truncate ? O_TRUNC : 0));
}

FileResult File::OpenForReading(const std::string& path, bool noWait) {
  Close();
  return OpenPath(fd, path, O_RDONLY | (noWait ? O_NONBLOCK : 0));
}

FileResult File::OpenStandardOutput() {
  Close();
  fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  return fd >= 0 ? FileResult{} : FileResult{errno};
}

namespace {

bool IsFifo(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

}  // namespace

FileResult File::OpenForOutput(const std::string& path, bool append,
                               int64_t milliseconds) {
  Close();
  const int flags =
      O_WRONLY | O_CREAT | O_NONBLOCK | (append ? O_APPEND : O_TRUNC);
  int64_t deadline =
      milliseconds < 0 ? -1 : MonotonicMilliseconds() + milliseconds;
  for (;;) {
    FileResult opened = OpenPath(fd, path, flags);
    if (opened.Ok()) break;
    // A FIFO without a reader refuses a non-blocking writer with ENXIO; a
    // blocking open would wait for the reader without any bound.
    if (opened.error != ENXIO || !IsFifo(path)) return opened;
    int64_t left = MillisecondsLeft(deadline);
    if (left == 0) return {NoReaderInTime};
    int64_t step = left < 0 ? ReaderRetryMilliseconds
                            : std::min(left, ReaderRetryMilliseconds);
    // A wait on no descriptor: only the time or a break signal ends it.
    if (WaitForDescriptor(-1, /*forWriting=*/true, step) ==
        WaitResult::Interrupted) {
      return {EINTR};
    }
  }
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  return {};
}

FileResult File::OpenForAppendingNoWait(const std::string& path) {
  Close();
  return OpenPath(fd, path, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK);
}

FileResult File::CreateTemporaryBeside(const std::string& path,
                                       std::string& temporaryPath) {
  Close();
  std::string directory = DirectoryOf(path);
  std::string stem = directory;
  if (stem.back() != '/') stem += '/';
  stem += '.';
  stem += NameOf(path);
  stem += TemporaryMark;
  for (int attempt = 0; attempt < TemporaryTries; ++attempt) {
    std::string candidate = stem + RandomLettersText();
    FileResult result = OpenPath(fd, candidate, O_WRONLY | O_CREAT | O_EXCL);
    if (result.error == EEXIST) continue;
    if (result.Ok()) temporaryPath = std::move(candidate);
    return result;
  }
  return {EEXIST};
}

namespace {

// Takes an exclusive lock on the open `fd`, looking again and again up to
// `waitSeconds` (0: as long as it takes) rather than waiting in flock, so
// that Ctrl-C ends even an endless wait.
FileResult WaitForLock(int fd, unsigned waitSeconds) {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  for (;;) {
    if (BreakSignal() != 0) return {EINTR};
    CountLockAttempt();
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return {};
    int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) return {error};
    auto step = std::chrono::steady_clock::duration(LockRetryStep);
    if (waitSeconds != 0) {
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return {LockTimedOut};
      step = std::min(step, deadline - now);
    }
    std::this_thread::sleep_for(step);
  }
}

}  // namespace

FileResult File::LockExclusive(const std::string& lockPath,
                               unsigned waitSeconds) {
  Close();
  FileResult result =
      OpenPath(fd, lockPath, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK);
  if (result.Ok()) result = RegularOnly(fd);
  if (result.Ok()) result = WaitForLock(fd, waitSeconds);
  if (!result.Ok()) Close();
  return result;
}

FileResult File::LockOutput(const std::string& path, unsigned waitSeconds) {
  Close();
  FileResult result = OpenPath(fd, path, O_RDONLY | O_CREAT | O_NONBLOCK);
  if (result.Ok()) result = RegularOnly(fd);
  if (result.Ok()) result = WaitForLock(fd, waitSeconds);
  if (!result.Ok()) Close();
  return result;
}

FileResult File::LockDirectory(const std::string& path, bool& alone) {
  Close();
  alone = false;
  FileResult result = OpenPath(fd, path, O_RDONLY | O_DIRECTORY);
  if (!result.Ok()) return result;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    alone = true;
    // Turning an exclusive lock into a shared one never waits.
    if (flock(fd, LOCK_SH) == 0) return {};
  } else {
    // Another run holds it exclusively only while it removes leftovers.
    for (;;) {
      if (BreakSignal() != 0) {
        Close();
        return {EINTR};
      }
      if (flock(fd, LOCK_SH | LOCK_NB) == 0) return {};
      if (errno != EWOULDBLOCK && errno != EINTR) break;
      std::this_thread::sleep_for(LockRetryStep);
    }
  }
  result = Failure();
  Close();
  return result;
}

FileResult File::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    long written = FaultyWrite(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return Failure();
    // A regular file takes at least one byte or says why not; a zero count
    // would otherwise repeat for ever.
    if (written == 0) return {EIO};
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

FileResult File::WriteAllWithin(std::string_view bytes, int64_t milliseconds) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return Failure();
  const bool blocking = (flags & O_NONBLOCK) == 0;
  while (!bytes.empty()) {
    size_t piece = bytes.size();
    bool room = true;
    if (blocking) {
      // A descriptor shared with others (the standard output) cannot be
      // made non-blocking; a pipe that shows room takes PIPE_BUF bytes
      // without blocking.
      pollfd entry{fd, POLLOUT, 0};
      room = poll(&entry, 1, 0) != 0;
      piece = std::min<size_t>(piece, PIPE_BUF);
    }
    if (room) {
      long written = FaultyWrite(fd, bytes.data(), piece);
      if (written > 0) {
        bytes.remove_prefix(static_cast<size_t>(written));
        continue;
      }
      if (written == 0) return {EIO};
      if (errno == EINTR && BreakSignal() == 0) continue;
      if (errno == EINTR) return {EINTR};
      if (errno != EAGAIN && errno != EWOULDBLOCK) return Failure();
    }
    WaitResult waited =
        WaitForDescriptor(fd, /*forWriting=*/true, milliseconds);
    if (waited == WaitResult::TimedOut) return {NothingReadInTime};
    if (waited != WaitResult::Ready) return {WaitError(waited, EIO)};
  }
  return {};
}

FileResult File::Read(char* bytes, size_t length, size_t& got) {
  got = 0;
  for (;;) {
    ssize_t count = read(fd, bytes, length);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return Failure();
    got = static_cast<size_t>(count);
    return {};
  }
}

FileResult File::ReadAt(uint64_t offset, char* bytes, size_t length,
                        size_t& got) const {
  got = 0;
  for (;;) {
    ssize_t count = pread(fd, bytes, length, static_cast<off_t>(offset));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return Failure();
    got = static_cast<size_t>(count);
    return {};
  }
}

FileResult File::Facts(FileFacts& facts) const {
  struct stat status {};
  if (fstat(fd, &status) != 0) return Failure();
  FillFacts(status, facts);
  return {};
}

FileResult FactsOf(const std::string& path, FileFacts& facts) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return Failure();
  FillFacts(status, facts);
  return {};
}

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

FileResult File::ReadAll(std::string& bytes) {
  bytes.clear();
  std::array<char, ReadChunkSize> chunk;
  for (;;) {
    ssize_t count = read(fd, chunk.data(), chunk.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return Failure();
    if (count == 0) return {};
    bytes.append(chunk.data(), static_cast<size_t>(count));
  }
}

FileResult File::Size(uint64_t& size) const {
  struct stat info {};
  if (fstat(fd, &info) != 0) return Failure();
  size = static_cast<uint64_t>(info.st_size);
  return {};
}

FileResult File::SetMode(unsigned mode) {
  if (fchmod(fd, static_cast<mode_t>(mode)) != 0) return Failure();
  return {};
}

FileResult File::Truncate(uint64_t length) {
  if (ftruncate(fd, static_cast<off_t>(length)) != 0) return Failure();
  return {};
}

FileResult File::Sync() {
  while (fsync(fd) != 0) {
    if (errno != EINTR) return Failure();
  }
  return {};
}

FileResult File::Close() {
  if (fd < 0) return {};
  // Linux frees the descriptor even when close fails, so it is never
  // closed twice.
  int result = close(std::exchange(fd, -1));
  if (result != 0 && errno != EINTR) return Failure();
  return {};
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

bool IsTemporaryName(std::string_view name, std::string_view base) {
  size_t stemLength = 1 + base.size() + TemporaryMark.size();
  if (name.size() != stemLength + RandomLetters) return false;
  if (name[0] != '.' || name.substr(1, base.size()) != base) return false;
  if (name.substr(1 + base.size(), TemporaryMark.size()) != TemporaryMark)
    return false;
  return std::all_of(
      name.begin() + static_cast<ptrdiff_t>(stemLength), name.end(),
      [](char c) { return NameLetters.find(c) != std::string_view::npos; });
}

void RemoveTemporariesBeside(const std::string& path) {
  std::string directory = DirectoryOf(path);
  std::vector<std::string> names;
  if (!ListDirectory(directory, names).Ok()) return;
  for (const std::string& name : names) {
    if (IsTemporaryName(name, NameOf(path))) {
      RemoveFile(directory + '/' + name);
    }
  }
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
