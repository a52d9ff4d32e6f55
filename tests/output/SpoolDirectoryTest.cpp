#include "output/SpoolDirectory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/TestHooks.h"
#include "tests/support/Bytes.h"
#include "tests/support/TempDir.h"

namespace {

class SpoolDirectoryTest : public ::testing::Test {
 protected:
  void TearDown() override { ClearFileWriteFault(); }

  std::string SpoolPath() const { return dir.File("spool"); }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    EXPECT_TRUE(ListDirectory(SpoolPath(), names).Ok());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir;
};

TEST_F(SpoolDirectoryTest, CreatesTheDirectoryWithMode0775) {
  mode_t old = umask(0);
  SpoolDirectory spool;
  Outcome opened = spool.Open(SpoolPath());
  umask(old);
  ASSERT_TRUE(opened.Ok()) << opened.failure;
  struct stat info {};
  ASSERT_EQ(stat(SpoolPath().c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0775u);
  // A second run uses it as it is.
  WriteFileBytes(SpoolPath() + "/7", "kept");
  EXPECT_TRUE(SpoolDirectory().Open(SpoolPath()).Ok());
  EXPECT_EQ(ReadFileBytes(SpoolPath() + "/7"), "kept");
}

TEST_F(SpoolDirectoryTest, APlaceThatCannotHoldItIsNamed) {
  WriteFileBytes(dir.File("plain"), "");
  struct Case {
    std::string path;
    std::string failure;
  };
  const Case cases[] = {
      {dir.File("plain"), dir.File("plain") + " is not a directory"},
      {dir.File("missing/spool"), "cannot create directory " +
                                      dir.File("missing/spool") +
                                      ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(SpoolDirectory().Open(c.path).failure, c.failure);
  }
}

// Each article lands whole under its number, an article written again
// replaces the old file, and nothing else is left in the directory.
TEST_F(SpoolDirectoryTest, WritesEachArticleUnderItsNumber) {
  SpoolDirectory spool;
  ASSERT_TRUE(spool.Open(SpoolPath()).Ok());
  ASSERT_TRUE(spool.Write(18446744073709551615u, "last\n").Ok());
  ASSERT_TRUE(spool.Write(12, "old\n").Ok());
  ASSERT_TRUE(spool.Write(12, "Subject: a\n\nbody\n").Ok());
  ASSERT_TRUE(spool.SyncEntries().Ok());
  EXPECT_EQ(Names(), (std::vector<std::string>{"12", "18446744073709551615"}));
  EXPECT_EQ(ReadFileBytes(SpoolPath() + "/12"), "Subject: a\n\nbody\n");
}

// A write that fails half-way (a full disk) never leaves a torn file under
// a number: the old article stays, and the temporary file goes.
TEST_F(SpoolDirectoryTest, AFailedWriteLeavesNoTornArticle) {
  SpoolDirectory spool;
  ASSERT_TRUE(spool.Open(SpoolPath()).Ok());
  ASSERT_TRUE(spool.Write(12, "old\n").Ok());
  SetFileWriteFault({.chunk = 3, .failAfter = 5, .error = ENOSPC});
  EXPECT_EQ(spool.Write(12, "new and longer\n").failure,
            "cannot write article 12 to " + SpoolPath() +
                ": No space left on device");
  EXPECT_EQ(spool.Write(13, "new and longer\n").failure,
            "cannot write article 13 to " + SpoolPath() +
                ": No space left on device");
  EXPECT_EQ(Names(), std::vector<std::string>{"12"});
  EXPECT_EQ(ReadFileBytes(SpoolPath() + "/12"), "old\n");
}

// What a run killed during a write left is cleared; articles and files
// that only look similar are not.
TEST_F(SpoolDirectoryTest, RemovesOnlyLeftoverTemporaryFiles) {
  SpoolDirectory spool;
  ASSERT_TRUE(spool.Open(SpoolPath()).Ok());
  for (const char* name : {".12.tmp-aB3dE9", ".7.tmp-000000", "12",
                           ".x.tmp-aB3dE9", ".12.tmp-aB3", "notes"}) {
    WriteFileBytes(SpoolPath() + "/" + name, "x");
  }
  spool.RemoveLeftovers();
  EXPECT_EQ(Names(), (std::vector<std::string>{".12.tmp-aB3", ".x.tmp-aB3dE9",
                                               "12", "notes"}));
}

}  // namespace
