#include "platform/File.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/TestHooks.h"
#include "tests/support/Bytes.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/TempDir.h"

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// Sets the umask for one test and puts the old one back.
class Umask {
 public:
  explicit Umask(mode_t mask) : saved(umask(mask)) {}
  ~Umask() { umask(saved); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t saved;
};

class FileTest : public ::testing::Test {
 protected:
  void TearDown() override { ClearFileWriteFault(); }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    EXPECT_TRUE(ListDirectory(dir.Path(), names).Ok());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir;
};

// Appending never overwrites what the file held, and every open mode
// creates a missing file with the mode the log and output files have.
TEST_F(FileTest, EachOpenModeKeepsOrReplacesTheBytesAsItSays) {
  struct Case {
    const char* name;
    int mode;  // 0 appending, 1 writing and truncating, 2 writing in place
    const char* after;
  };
  const Case cases[] = {
      {"appending", 0, "0123456789ab"},
      {"truncating", 1, "ab"},
      {"in place", 2, "ab23456789"},
  };
  Umask mask(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.File(c.name);
    File file;
    ASSERT_TRUE(file.OpenForWriting(path, true).Ok());
    EXPECT_EQ(ModeOf(path), 0664u);
    ASSERT_TRUE(file.WriteAll("0123456789").Ok());
    ASSERT_TRUE(file.Close().Ok());

    FileResult opened = c.mode == 0   ? file.OpenForAppending(path)
                        : c.mode == 1 ? file.OpenForWriting(path, true)
                                      : file.OpenForWriting(path, false);
    ASSERT_TRUE(opened.Ok());
    ASSERT_TRUE(file.WriteAll("ab").Ok());
    ASSERT_TRUE(file.Close().Ok());
    EXPECT_EQ(ReadFileBytes(path), c.after);
  }
}

TEST_F(FileTest, CreatedFilesHonourTheUmask) {
  Umask mask(022);
  File file;
  ASSERT_TRUE(file.OpenForAppending(dir.File("log")).Ok());
  EXPECT_EQ(ModeOf(dir.File("log")), 0644u);
  std::string temporary;
  ASSERT_TRUE(file.CreateTemporaryBeside(dir.File("state"), temporary).Ok());
  EXPECT_EQ(ModeOf(temporary), 0644u);
}

// A disk that takes a few bytes per call, or a signal arriving during a
// write, must not lose or repeat any byte.
TEST_F(FileTest, WriteAllGoesOnAfterShortAndInterruptedWrites) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 7);
  SetFileWriteFault({.interruptions = 3, .chunk = 3});
  File file;
  ASSERT_TRUE(file.OpenForWriting(dir.File("f"), true).Ok());
  EXPECT_TRUE(file.WriteAll(bytes).Ok());
  ASSERT_TRUE(file.Close().Ok());
  EXPECT_EQ(ReadFileBytes(dir.File("f")), bytes);
}

// A full disk is reported with its error number, not taken for success.
TEST_F(FileTest, WriteAllReportsTheErrorOfAFullDisk) {
  SetFileWriteFault({.chunk = 4, .failAfter = 10, .error = ENOSPC});
  File file;
  ASSERT_TRUE(file.OpenForWriting(dir.File("f"), true).Ok());
  FileResult result = file.WriteAll("0123456789abcdef");
  EXPECT_EQ(result.error, ENOSPC);
  EXPECT_EQ(result.Text(), "No space left on device");
  ASSERT_TRUE(file.Close().Ok());
  EXPECT_EQ(ReadFileBytes(dir.File("f")), "0123456789");
}

TEST_F(FileTest, ReadsSizesAndCutsBack) {
  std::string bytes(100000, 'x');
  bytes += "end";
  WriteFileBytes(dir.File("f"), bytes);
  File file;
  ASSERT_TRUE(file.OpenForReading(dir.File("f")).Ok());
  std::string read = "left over";
  ASSERT_TRUE(file.ReadAll(read).Ok());
  EXPECT_EQ(read, bytes);
  uint64_t size = 0;
  ASSERT_TRUE(file.Size(size).Ok());
  EXPECT_EQ(size, bytes.size());

  ASSERT_TRUE(file.OpenForWriting(dir.File("f"), false).Ok());
  ASSERT_TRUE(file.Truncate(5).Ok());
  ASSERT_TRUE(file.Sync().Ok());
  ASSERT_TRUE(file.Close().Ok());
  EXPECT_EQ(ReadFileBytes(dir.File("f")), "xxxxx");
}

TEST_F(FileTest, FailuresCarryTheSystemsErrorNumber) {
  File file;
  EXPECT_EQ(file.OpenForReading(dir.File("missing")).error, ENOENT);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.OpenForAppending(dir.File("no/such/dir")).error, ENOENT);
  EXPECT_EQ(RenameFile(dir.File("missing"), dir.File("x")).error, ENOENT);
  EXPECT_EQ(RemoveFile(dir.File("missing")).error, ENOENT);
  EXPECT_EQ(SyncDirectory(dir.File("missing")).error, ENOENT);
  EXPECT_TRUE(file.Close().Ok());
}

// A moved file has one owner: the source no longer closes the descriptor
// the target writes through.
TEST_F(FileTest, MovingHandsTheDescriptorOver) {
  File first;
  ASSERT_TRUE(first.OpenForWriting(dir.File("f"), true).Ok());
  File second(std::move(first));
  EXPECT_FALSE(first.IsOpen());  // NOLINT(bugprone-use-after-move)
  File third;
  third = std::move(second);
  EXPECT_FALSE(second.IsOpen());  // NOLINT(bugprone-use-after-move)
  first.Close();
  second.Close();
  EXPECT_TRUE(third.WriteAll("kept").Ok());
  EXPECT_TRUE(third.Close().Ok());
  EXPECT_EQ(ReadFileBytes(dir.File("f")), "kept");
}

// Temporary files sit beside their file, so that a rename never crosses a
// file system, and never take a name already there.
TEST_F(FileTest, TemporaryFilesAreNewAndBesideTheirFile) {
  std::vector<std::string> made;
  std::vector<File> files(20);
  for (File& file : files) {
    std::string temporary;
    ASSERT_TRUE(file.CreateTemporaryBeside(dir.File("state"), temporary).Ok());
    EXPECT_EQ(DirectoryOf(temporary), dir.Path());
    EXPECT_TRUE(IsTemporaryName(NameOf(temporary), "state")) << temporary;
    made.push_back(temporary);
  }
  std::sort(made.begin(), made.end());
  EXPECT_EQ(std::unique(made.begin(), made.end()), made.end());
  EXPECT_EQ(Names().size(), made.size());
}

TEST_F(FileTest, TemporaryNamesAreToldFromOthers) {
  struct Case {
    const char* name;
    const char* base;
    bool temporary;
  };
  const Case cases[] = {
      {".state.tmp-aZ09xY", "state", true},
      {".state.tmp-aZ09x", "state", false},
      {".state.tmp-aZ09xYz", "state", false},
      {".state.tmp-aZ0-xY", "state", false},
      {"state.tmp-aZ09xY", "state", false},
      {".other.tmp-aZ09xY", "state", false},
      {".123.tmp-abcdef", "123", true},
      {"state", "state", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsTemporaryName(c.name, c.base), c.temporary);
  }
}

TEST_F(FileTest, ReplaceFileSwapsTheWholeFileOrNothing) {
  WriteFileBytes(dir.File("f"), "old");
  ASSERT_TRUE(ReplaceFile(dir.File("f"), "new").Ok());
  EXPECT_EQ(ReadFileBytes(dir.File("f")), "new");

  // A write that fails half-way leaves the old file and no temporary one.
  SetFileWriteFault({.failAfter = 2, .error = ENOSPC});
  EXPECT_EQ(ReplaceFile(dir.File("f"), "newer").error, ENOSPC);
  EXPECT_EQ(ReadFileBytes(dir.File("f")), "new");
  EXPECT_EQ(Names(), std::vector<std::string>{"f"});
}

TEST_F(FileTest, MakeDirectoryWithAndWithoutParents) {
  Umask mask(0);
  std::string deep = dir.File("a/b/c");
  EXPECT_EQ(MakeDirectory(deep, 0775, false).error, ENOENT);
  ASSERT_TRUE(MakeDirectory(deep, 0775, true).Ok());
  EXPECT_EQ(ModeOf(dir.File("a")), 0775u);
  EXPECT_EQ(ModeOf(deep), 0775u);
  // Already there: success, with or without parents, slashes doubled.
  EXPECT_TRUE(MakeDirectory(deep, 0775, false).Ok());
  EXPECT_TRUE(MakeDirectory(dir.File("a//b/c"), 0775, true).Ok());
  WriteFileBytes(dir.File("plain"), "");
  EXPECT_EQ(MakeDirectory(dir.File("plain"), 0775, false).error, EEXIST);
  EXPECT_EQ(MakeDirectory(dir.File("plain/x"), 0775, true).error, ENOTDIR);
  EXPECT_TRUE(SyncDirectory(deep).Ok());
}

TEST_F(FileTest, PathParts) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
  };
  const Case cases[] = {
      {"/x/state", "/x", "state"},
      {"state", ".", "state"},
      {"/state", "/", "state"},
      {"a/b/c", "a/b", "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DirectoryOf(c.path), c.directory);
    EXPECT_EQ(NameOf(c.path), c.name);
  }
}

// A second run must wait for the first one's lock for its bound and then
// give up with a result of its own, not take the lock or fail at once.
TEST_F(FileTest, ASecondLockWaitsItsBoundThenTimesOut) {
  std::string lockPath = dir.File("s.lock");
  File held;
  ForkedChild holder([&] { return held.LockExclusive(lockPath, 0).Ok(); });
  ASSERT_TRUE(holder.Started());
  ResetLockAttempts();
  File second;
  FileResult result = second.LockExclusive(lockPath, 1);
  EXPECT_EQ(result.error, LockTimedOut);
  EXPECT_FALSE(second.IsOpen());
  // It looked again and again during its wait, not once.
  EXPECT_GT(LockAttempts(), 2);
}

// A waiter gets the lock as soon as the holder lets go, with a bound or
// without one.
TEST_F(FileTest, AWaiterGetsTheLockOnceItIsLetGo) {
  for (unsigned wait : {60u, 0u}) {
    SCOPED_TRACE(wait);
    std::string lockPath = dir.File("s.lock");
    File held;
    ForkedChild holder([&] { return held.LockExclusive(lockPath, 0).Ok(); });
    ASSERT_TRUE(holder.Started());
    FileResult result{EINVAL};
    File waiter;
    EXPECT_TRUE(LetGoWhileWaiting(
        holder, [&] { result = waiter.LockExclusive(lockPath, wait); }));
    EXPECT_TRUE(result.Ok()) << result.Text();
    EXPECT_TRUE(waiter.IsOpen());
  }
}

// The output is rewritten or appended to as asked, whether the file held
// bytes, was empty or was missing.
TEST_F(FileTest, OutputOpenReplacesOrKeepsWhatTheFileHeld) {
  struct Case {
    const char* name;
    const char* before;  // nullptr: no such file
    bool append;
    const char* after;
  };
  const Case cases[] = {
      {"rewriting a full file", "0123456789", false, "ab"},
      {"rewriting an empty file", "", false, "ab"},
      {"rewriting a missing file", nullptr, false, "ab"},
      {"appending to a full file", "0123456789", true, "0123456789ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.File(c.name);
    File file;
    if (c.before != nullptr) {
      ASSERT_TRUE(file.OpenForWriting(path, true).Ok());
      ASSERT_TRUE(file.WriteAll(c.before).Ok());
      ASSERT_TRUE(file.Close().Ok());
    }
    ASSERT_TRUE(file.OpenForOutput(path, c.append, /*milliseconds=*/-1).Ok());
    ASSERT_TRUE(file.WriteAllWithin("ab", -1).Ok());
    ASSERT_TRUE(file.Close().Ok());
    EXPECT_EQ(ReadFileBytes(path), c.after);
  }
}

// A FIFO without a reader, and one whose reader takes nothing, are each
// waited for only as long as asked: the open and the write then give their
// own results, which name what was waited for, and the bytes that fitted
// stay in the FIFO.
TEST_F(FileTest, OutputWaitsOnAFifoEndAtTheirBound) {
  constexpr int64_t Bound = 100;
  std::string fifo = dir.File("out.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  File output;
  FileResult opened = output.OpenForOutput(fifo, /*append=*/false, Bound);
  EXPECT_EQ(opened.error, NoReaderInTime);
  EXPECT_EQ(opened.Text(), "no reader opened it within TIMEOUT");
  EXPECT_FALSE(output.IsOpen());

  File reader;
  ASSERT_TRUE(reader.OpenForReading(fifo, /*noWait=*/true).Ok());
  ASSERT_TRUE(output.OpenForOutput(fifo, /*append=*/false, Bound).Ok());
  // More than a pipe holds.
  std::string bytes(1 << 20, 'x');
  FileResult wrote = output.WriteAllWithin(bytes, Bound);
  EXPECT_EQ(wrote.error, NothingReadInTime);
  EXPECT_EQ(wrote.Text(), "its reader took nothing within TIMEOUT");
  std::string held;
  char chunk[65536];
  for (size_t got = 0; reader.Read(chunk, sizeof chunk, got).Ok() && got > 0;)
    held.append(chunk, got);
  EXPECT_GT(held.size(), 0u);
  EXPECT_EQ(held, bytes.substr(0, held.size()));
}

}  // namespace
