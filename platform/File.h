#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The outcome of a file call: success, or the error number the system gave.
struct FileResult {
  int error = 0;  // the errno of the failed call; 0 on success

  bool Ok() const { return error == 0; }
  // The system's text for `error` ("No space left on device").
  std::string Text() const;
};

// What LockExclusive reports when another holder kept the lock for the whole
// wait. No system call gives this number for a lock held elsewhere, so it
// never stands for another failure.
constexpr int LockTimedOut = -1;
// What an open reports for a file that must be a regular one and is not
// (a FIFO, a device, a directory).
constexpr int NotRegularFile = -2;

// What OpenForOutput and WriteAllWithin report when their wait ran out: no
// reader opened the FIFO, or the reader took no bytes for the whole wait.
// Negative like LockTimedOut, so no system error is ever taken for them.
constexpr int NoReaderInTime = -16;
constexpr int NothingReadInTime = -17;

// What kind of file is open, and who besides its owner may read it.
struct FileFacts {
  bool regular = false;
  bool characterDevice = false;  // /dev/null and its kind
  bool directory = false;
  bool groupReads = false;
  bool othersRead = false;
  bool groupWrites = false;
  bool othersWrite = false;
  uint64_t size = 0;
  // Which file it is: two names of one file give the same pair.
  uint64_t device = 0;
  uint64_t inode = 0;
  unsigned mode = 0;  // the permission bits
};

// The facts of the file `path` names, through symbolic links.
FileResult FactsOf(const std::string& path, FileFacts& facts);
// Whether `path` is itself a symbolic link.
bool IsSymbolicLink(const std::string& path);
// `path` made absolute, with every symbolic link, "." and ".." resolved;
// a missing last part is kept as it is behind its resolved directory.
// Empty when the directory cannot be resolved either.
std::string ResolvedPath(const std::string& path);

// One open file: owns its descriptor and closes it when it dies (a failure
// of that close goes unseen; call Close to see it). Moves hand the
// descriptor over and leave the source closed; copies are deleted. Every
// descriptor is opened close-on-exec, so a started program never holds it.
class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  // Each Open closes a file already open in this object first.

  // For appending: every write goes to the end, even when another process
  // appends too. Created with mode 0664 (less the umask) when missing.
  FileResult OpenForAppending(const std::string& path);

  // For writing from the start. Created with mode 0664 (less the umask) when
  // missing; `truncate` empties a present file, otherwise its bytes stay
  // until overwritten.
  FileResult OpenForWriting(const std::string& path, bool truncate);

  // For reading. `noWait` opens without blocking, so that a FIFO named as
  // the file cannot stall the open; reads then fail with EAGAIN where they
  // would wait.
  FileResult OpenForReading(const std::string& path, bool noWait = false);

  // This object's own descriptor for the process's standard output.
  FileResult OpenStandardOutput();

  // For writing the fetched articles, appended to or truncated, without the
  // open ever blocking: a FIFO that no reader holds open is tried again every
  // few milliseconds until one does, for at most `milliseconds` (negative:
  // as long as it takes). Gives NoReaderInTime when that wait ran out and
  // EINTR when a break signal ended it. A regular file is then written as
  // OpenForWriting's; anything else (a FIFO, a device) stays non-blocking,
  // for WriteAllWithin.
  FileResult OpenForOutput(const std::string& path, bool append,
                           int64_t milliseconds);

  // For appending without ever waiting: a FIFO with no reader fails at once
  // with ENXIO, and the descriptor stays non-blocking, so that a write that
  // would wait fails with EAGAIN instead. Facts tells what was opened.
  FileResult OpenForAppendingNoWait(const std::string& path);

  // Creates a new file beside `path`, in the same directory and so on the
  // same file system, named "." plus the last part of `path` plus ".tmp-"
  // and six letters or digits, opened for writing with mode 0664 less the
  // umask, as any created file. Its name goes to `temporaryPath`. A name
  // already taken is never reused: another one is tried.
  FileResult CreateTemporaryBeside(const std::string& path,
                                   std::string& temporaryPath);

  // Opens `lockPath` (created with mode 0664 less the umask when missing,
  // never truncated, replaced or removed) and takes an exclusive lock on it
  // that lasts until this object closes it. A lock held by another open of
  // the file is waited for up to `waitSeconds`, looking again every few
  // milliseconds; 0 waits as long as it takes. Gives the error LockTimedOut
  // when the wait ran out, EINTR when a break signal came during it, and
  // leaves this object closed on any failure.
  // The lock file is never opened through a symbolic link (ELOOP), nor
  // waited on in its open: one that is no regular file fails with
  // NotRegularFile.
  FileResult LockExclusive(const std::string& lockPath, unsigned waitSeconds);

  // The same lock on a file that is there to be written (an output file,
  // created with mode 0664 less the umask when missing), reached through
  // symbolic links: held by every run that writes it, for the whole run.
  // Fails with NotRegularFile, holding nothing, for a FIFO or a device.
  FileResult LockOutput(const std::string& path, unsigned waitSeconds);

  // Opens the directory `path` and holds a shared lock on it for as long as
  // this object keeps it open; `alone` tells whether no other holder had it
  // at that moment (an exclusive lock was had first and then shared).
  FileResult LockDirectory(const std::string& path, bool& alone);

  // Writes all of `bytes`: an interrupted call is repeated and a short write
  // continued, so either every byte went out or the result holds the error
  // (some bytes may have reached the file before it).
  FileResult WriteAll(std::string_view bytes);

  // WriteAll for a pipe, a FIFO or a device, whose reader may stop reading:
  // each wait for it to take more bytes lasts at most `milliseconds`
  // (negative: no bound) and then gives NothingReadInTime; a break signal
  // ends a wait with EINTR. What went out before stays out. A break signal
  // that came earlier does not stop the bytes that go without a wait.
  FileResult WriteAllWithin(std::string_view bytes, int64_t milliseconds);

  // Replaces `bytes` with everything from the current position to the end.
  FileResult ReadAll(std::string& bytes);
  // Reads at most `length` bytes into `bytes`; `got` is how many, 0 at the
  // end of the file. An interrupted call is repeated.
  FileResult Read(char* bytes, size_t length, size_t& got);
  // Reads as Read does, but from `offset`, leaving the position alone.
  FileResult ReadAt(uint64_t offset, char* bytes, size_t length,
                    size_t& got) const;

  FileResult Facts(FileFacts& facts) const;

  FileResult Size(uint64_t& size) const;
  // Gives the file the permission bits `mode`.
  FileResult SetMode(unsigned mode);
  // Cuts the file to `length` bytes (or extends it with zero bytes).
  FileResult Truncate(uint64_t length);
  // Waits until the file's bytes and size are on the disk.
  FileResult Sync();

  // Closes the descriptor. Its failure is the last chance to hear of a
  // write that did not reach the disk. The object is closed afterwards in
  // any case; closing a closed object succeeds.
  FileResult Close();

  bool IsOpen() const { return fd >= 0; }

 private:
  int fd = -1;
};

// Gives `from` the name `to` in one step, replacing a file named `to`: a
// reader finds either the old or the new file there, never neither.
FileResult RenameFile(const std::string& from, const std::string& to);

FileResult RemoveFile(const std::string& path);

// Creates the directory `path` with `mode` (less the umask). A directory
// already there counts as success; any other file there fails with EEXIST.
// `makeParents` creates missing directories above it too, with the same
// mode, as mkdir -p does; without it a missing parent fails with ENOENT.
FileResult MakeDirectory(const std::string& path, unsigned mode,
                         bool makeParents);

// Waits until the directory's entries are on the disk: after a rename, the
// new name survives a crash only once its directory has been synced.
FileResult SyncDirectory(const std::string& path);

// Replaces the file at `path` with one holding `bytes`, in one step: they
// are written to a new temporary file beside it (CreateTemporaryBeside),
// synced to the disk and renamed over `path`. A reader finds the old file
// or the new one, never a part. On failure the temporary file is removed
// and the old file stays. The new name itself survives a crash once the
// directory has been synced (SyncDirectory).
// `mode`, when not negative, is the new file's permission bits: those of
// the file it replaces, so that a file kept private stays so.
FileResult ReplaceFile(const std::string& path, std::string_view bytes,
                       int mode = -1);

// Writes `bytes` to a new temporary file beside `path`
// (CreateTemporaryBeside) and closes it, without waiting for the disk:
// SyncFileSystemOf then puts many such files there in one wait, and a
// rename gives each its name. On failure nothing is left of it.
FileResult WriteTemporaryBeside(const std::string& path, std::string_view bytes,
                                std::string& temporaryPath);

// Waits until everything written to the file system that holds `path` is
// on the disk: one wait for many files.
FileResult SyncFileSystemOf(const std::string& path);

// The names in the directory `path`, without "." and "..", in no order.
FileResult ListDirectory(const std::string& path,
                         std::vector<std::string>& names);

// True when `name` is one that CreateTemporaryBeside gives beside a file
// named `base`: what a run killed during a write leaves behind.
bool IsTemporaryName(std::string_view name, std::string_view base);

// Removes the files that CreateTemporaryBeside made beside `path` and a
// killed run left there. Only safe while nothing else writes that file.
// Failures go unreported: such a file is only clutter.
void RemoveTemporariesBeside(const std::string& path);

// The directory part of `path`: "." when it has no '/', "/" for a file
// at the top.
std::string DirectoryOf(std::string_view path);
// The last part of `path`, after its last '/'.
std::string_view NameOf(std::string_view path);

// What a directory entry itself is, its link not followed.
struct EntryFacts {
  bool regular = false;
  bool directory = false;
  bool symbolicLink = false;
  int64_t modified = 0;  // the last change of its bytes, in seconds since 1970
};

// Looks at the entry `path` without following a symbolic link there; a
// missing entry fails with ENOENT.
FileResult LookAtEntry(const std::string& path, EntryFacts& facts);

// Replaces `bytes` with the whole file at `path`; a symbolic link there is
// not followed but fails with ELOOP.
FileResult ReadFileNoLink(const std::string& path, std::string& bytes);

// Gives the file `from` the further name `to` (a hard link); a name `to`
// already taken fails with EEXIST and stays as it was.
FileResult LinkFile(const std::string& from, const std::string& to);

// Renames `from` to `to` in one step unless `to` is taken, which fails with
// EEXIST and leaves both as they were.
FileResult RenameWithoutReplacing(const std::string& from,
                                  const std::string& to);

// Sets the time of the last change of the file at `path` (a symbolic link
// there is followed) to `seconds` since 1970, and its time of access too.
FileResult SetModifiedTime(const std::string& path, int64_t seconds);
