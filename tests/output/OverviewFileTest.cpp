#include "output/OverviewFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/TestHooks.h"
#include "tests/support/Bytes.h"
#include "tests/support/TempDir.h"

namespace {

class OverviewFileTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir.File(".overview"); }

  // What the directory holds besides the overview: a rewrite leaves no
  // temporary file behind.
  std::vector<std::string> Others() const {
    std::vector<std::string> names;
    EXPECT_TRUE(ListDirectory(dir.Path(), names).Ok());
    std::erase(names, ".overview");
    return names;
  }

  TempDir dir;
};

TEST_F(OverviewFileTest, LinesAreWrittenBackInNumberOrderAsTheyWereRead) {
  // Numbers out of order, and bytes a reader would not write, stay as read.
  WriteFileBytes(Path(),
                 "12\tlater\tx\r\n"
                 "3\tearlier\t\t\t\t\t10\t1\n"
                 "7\t\xe9t\xe9\n");
  OverviewFile overview;
  ASSERT_TRUE(overview.Read(Path()).Ok());
  EXPECT_EQ(overview.Numbers(), (std::vector<uint64_t>{3, 7, 12}));
  overview.Set(9, "9\tnew");
  overview.Set(3, "3\treplaced");
  overview.Remove(7);
  overview.Remove(100);
  EXPECT_TRUE(overview.Has(9));
  EXPECT_FALSE(overview.Has(7));
  ASSERT_TRUE(overview.Write().Ok());
  EXPECT_EQ(Escaped(*ReadFileBytes(Path())),
            Escaped("3\treplaced\n9\tnew\n12\tlater\tx\r\n"));
  EXPECT_TRUE(Others().empty());
}

TEST_F(OverviewFileTest, AMissingFileHoldsNoLinesAndIsCreatedByWrite) {
  OverviewFile overview;
  ASSERT_TRUE(overview.Read(Path()).Ok());
  EXPECT_TRUE(overview.Numbers().empty());
  overview.Set(1, "1\ta");
  ASSERT_TRUE(overview.Write().Ok());
  EXPECT_EQ(ReadFileBytes(Path()), "1\ta\n");
}

// A file that a person must look at is named with its line, and is never
// overwritten, not even by a Write that follows.
TEST_F(OverviewFileTest, ALineThatCannotBeReadIsNamedAndTheFileKept) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string failure;  // after "overview file PATH: "
  };
  const Case cases[] = {
      {"no number", "1\ta\nsubject\tx\n",
       "line 2 does not start with an article number and a TAB"},
      {"number zero", "0\ta\n",
       "line 1 does not start with an article number and a TAB"},
      {"no TAB", "1\ta\n2\n",
       "line 2 does not start with an article number and a TAB"},
      {"blank first", " 1\ta\n",
       "line 1 does not start with an article number and a TAB"},
      {"an empty line", "1\ta\n\n2\tb\n",
       "line 2 does not start with an article number and a TAB"},
      {"past 64 bits", "18446744073709551616\ta\n",
       "line 1 does not start with an article number and a TAB"},
      {"a repeated number", "4\ta\n5\tb\n4\tc\n",
       "line 3 repeats article 4 of line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(Path(), c.bytes);
    OverviewFile overview;
    EXPECT_EQ(overview.Read(Path()).failure,
              "overview file " + Path() + ": " + c.failure);
    EXPECT_TRUE(overview.Numbers().empty());
    overview.Set(1, "1\tnew");
    EXPECT_EQ(overview.Write().failure,
              "overview file " + Path() + ": " + c.failure);
    EXPECT_EQ(ReadFileBytes(Path()), c.bytes);
  }
}

TEST_F(OverviewFileTest, ALinkInPlaceOfTheFileIsNotRead) {
  WriteFileBytes(dir.File("elsewhere"), "1\ta\n");
  ASSERT_EQ(symlink(dir.File("elsewhere").c_str(), Path().c_str()), 0);
  OverviewFile overview;
  EXPECT_EQ(overview.Read(Path()).failure,
            "cannot read overview file " + Path() +
                ": Too many levels of symbolic links");
}

TEST_F(OverviewFileTest, LinesOfMissingArticleFilesAreDropped) {
  WriteFileBytes(dir.File("1"), "a");
  WriteFileBytes(dir.File("3"), "c");
  ASSERT_EQ(mkdir(dir.File("4").c_str(), 0775), 0);
  ASSERT_EQ(symlink(dir.File("1").c_str(), dir.File("5").c_str()), 0);
  OverviewFile overview;
  ASSERT_TRUE(overview.Read(Path()).Ok());
  for (uint64_t number = 1; number <= 5; ++number) {
    overview.Set(number, std::to_string(number) + "\tx");
  }
  // 2 is missing, 4 a directory, 5 a link: none is an article file.
  EXPECT_EQ(overview.DropMissing(dir.Path()), 3u);
  EXPECT_EQ(overview.Numbers(), (std::vector<uint64_t>{1, 3}));
}

// A full disk half-way through the new file: the old one stays whole.
TEST_F(OverviewFileTest, AFailedWriteKeepsTheOldFile) {
  WriteFileBytes(Path(), "1\told\n");
  OverviewFile overview;
  ASSERT_TRUE(overview.Read(Path()).Ok());
  overview.Set(2, "2\tnew");
  SetFileWriteFault({0, 0, 3, ENOSPC});
  Outcome written = overview.Write();
  ClearFileWriteFault();
  EXPECT_EQ(written.failure, "cannot write overview file " + Path() +
                                 ": No space left on device");
  EXPECT_EQ(ReadFileBytes(Path()), "1\told\n");
  EXPECT_TRUE(Others().empty());
}

}  // namespace
