#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <random>
#include <utility>

#include "platform/FileCalls.h"
#include "platform/TestHookState.h"

namespace {

constexpr mode_t CreatedFileMode = 0664;

constexpr std::string_view TemporaryMark = ".tmp-";
constexpr std::string_view NameLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t RandomLetters = 6;
// Names tried before giving up, each new with odds of 1 in 62^6 of a clash.
constexpr int TemporaryTries = 100;

std::string RandomLettersText() {
  std::random_device source;
  std::uniform_int_distribution<size_t> pick(0, NameLetters.size() - 1);
  std::string letters;
  for (size_t i = 0; i < RandomLetters; ++i)
    letters += NameLetters[pick(source)];
  return letters;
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

}  // namespace

FileResult Failure() { return {errno}; }

FileResult OpenPath(int& fd, const std::string& path, int flags) {
  int opened = open(path.c_str(), flags | O_CLOEXEC, CreatedFileMode);
  if (opened < 0) return Failure();
  fd = opened;
  return {};
}

FileResult RegularOnly(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return Failure();
  if (!S_ISREG(info.st_mode)) return {NotRegularFile};
  return {};
}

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
