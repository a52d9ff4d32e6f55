#include "output/SpoolExpiry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "output/ActiveFile.h"
#include "output/OverviewFile.h"
#include "output/OverviewLine.h"
#include "platform/File.h"
#include "tests/support/Bytes.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int64_t Now = 1700000000;
constexpr int64_t Day = 86400;

class SpoolExpiryTest : public ::testing::Test {
 protected:
  SpoolExpiryTest() : layout(dir.File("spool")) {}

  void SetUp() override {
    ASSERT_EQ(mkdir(layout.Root().c_str(), 0775), 0);
    ASSERT_TRUE(layout.MakeTree().Ok());
  }

  // Stores article `number` of `group`, last changed `age` seconds before
  // Now, with its overview line.
  void Article(const std::string& group, uint64_t number, int64_t age) {
    ASSERT_TRUE(layout.MakeGroupDirectory(group).Ok());
    std::string text = "Subject: " + std::to_string(number) + "\n\nbody\n";
    ASSERT_TRUE(layout.WriteArticle(group, number, text).Ok());
    SetAge(group, number, age);
    OverviewFile overview;
    ASSERT_TRUE(overview.Read(OverviewPath(group)).Ok());
    overview.Set(number, OverviewLine(number, ReadOverviewFields(text)));
    ASSERT_TRUE(overview.Write().Ok());
  }

  void SetAge(const std::string& group, uint64_t number, int64_t age) {
    ASSERT_TRUE(SetModifiedTime(FilePath(group, number), Now - age).Ok());
  }

  std::string FilePath(const std::string& group, uint64_t number) const {
    std::string path;
    EXPECT_TRUE(layout.ArticlePath(group, number, path));
    return path;
  }
  std::string OverviewPath(const std::string& group) const {
    std::string path;
    EXPECT_TRUE(layout.OverviewPath(group, path));
    return path;
  }

  // The numbers whose files exist, from 1 to 20.
  std::vector<uint64_t> Files(const std::string& group) const {
    std::vector<uint64_t> numbers;
    for (uint64_t number = 1; number <= 20; ++number) {
      if (ReadFileBytes(FilePath(group, number))) numbers.push_back(number);
    }
    return numbers;
  }
  std::vector<uint64_t> Lines(const std::string& group) const {
    OverviewFile overview;
    EXPECT_TRUE(overview.Read(OverviewPath(group)).Ok());
    return overview.Numbers();
  }
  std::optional<ActiveRange> Range(const std::string& group) const {
    ActiveFile active;
    EXPECT_TRUE(active.Read(layout.ActivePath()).Ok());
    return active.Find(group);
  }

  Outcome Expire(unsigned days,
                 size_t stopAfter = std::numeric_limits<size_t>::max()) {
    return ExpireSpool(layout, days, Now, counts, stopAfter);
  }

  TempDir dir;
  SpoolLayout layout;
  ExpiryCounts counts;
};

TEST_F(SpoolExpiryTest, OldArticlesGoWithTheirLinesAndTheLowFollows) {
  // 3 is old but sits between newer ones; 6 is the newest by number and
  // stays however old it is.
  const int64_t ages[] = {10 * Day, 10 * Day, 9 * Day, Day, 10 * Day, 30 * Day};
  for (uint64_t number = 1; number <= 6; ++number) {
    Article("comp.lang.c", number, ages[number - 1]);
  }
  SetAge("comp.lang.c", 4, 0);
  Article("comp.lang", 2, 10 * Day);
  Article("comp.lang", 3, 0);
  // A group no run of today fetched, with a line of its own form.
  Article("misc.quiet", 1, Day);
  WriteFileBytes(layout.ActivePath(),
                 "comp.lang.c 6 1 y\nmisc.quiet 0000000001 0000000001 y\n");

  ASSERT_TRUE(Expire(5).Ok());
  EXPECT_EQ(Files("comp.lang.c"), (std::vector<uint64_t>{4, 6}));
  EXPECT_EQ(Lines("comp.lang.c"), (std::vector<uint64_t>{4, 6}));
  EXPECT_EQ(Files("comp.lang"), (std::vector<uint64_t>{3}));
  EXPECT_EQ(Lines("comp.lang"), (std::vector<uint64_t>{3}));
  EXPECT_EQ(Files("misc.quiet"), (std::vector<uint64_t>{1}));
  EXPECT_EQ(counts.removed, 5u);
  EXPECT_EQ(counts.groups, 3u);
  // comp.lang was missing from the active file and gets its line.
  EXPECT_EQ(Escaped(*ReadFileBytes(layout.ActivePath())),
            Escaped("comp.lang 3 3 y\ncomp.lang.c 6 4 y\n"
                    "misc.quiet 0000000001 0000000001 y\n"));
}

TEST_F(SpoolExpiryTest, TheNewestArticleStaysWhenAllAreOld) {
  for (uint64_t number = 3; number <= 5; ++number) {
    Article("comp.a", number, 100 * Day);
  }
  ASSERT_TRUE(Expire(1).Ok());
  EXPECT_EQ(Files("comp.a"), (std::vector<uint64_t>{5}));
  EXPECT_EQ(Lines("comp.a"), (std::vector<uint64_t>{5}));
  EXPECT_EQ(Range("comp.a"), (ActiveRange{5, 5}));
}

// Days 0 expires nothing, but lines of files someone removed go.
TEST_F(SpoolExpiryTest, NoDaysRemovesNothingButMendsTheLines) {
  for (uint64_t number = 1; number <= 4; ++number) {
    Article("comp.a", number, 100 * Day);
  }
  ASSERT_TRUE(RemoveFile(FilePath("comp.a", 1)).Ok());
  ASSERT_TRUE(RemoveFile(FilePath("comp.a", 3)).Ok());
  ASSERT_TRUE(Expire(0).Ok());
  EXPECT_EQ(Files("comp.a"), (std::vector<uint64_t>{2, 4}));
  EXPECT_EQ(Lines("comp.a"), (std::vector<uint64_t>{2, 4}));
  EXPECT_EQ(counts.removed, 0u);
  EXPECT_EQ(counts.droppedLines, 2u);
  EXPECT_EQ(Range("comp.a"), (ActiveRange{4, 2}));
}

// Wherever a kill stops the removals, a reader finds no line for a missing
// file and a low number at or below the first file; the next expiry ends
// with the spool one that was never stopped would leave.
TEST_F(SpoolExpiryTest, AKillDuringTheRemovalsLeavesAReadableSpool) {
  const size_t old = 4;  // 1 to 3 of comp.a, 1 of comp.b
  for (size_t stop = 0; stop <= old; ++stop) {
    SCOPED_TRACE("stopped after " + std::to_string(stop) + " removals");
    TempDir fresh;
    layout = SpoolLayout(fresh.File("spool"));
    ASSERT_EQ(mkdir(layout.Root().c_str(), 0775), 0);
    ASSERT_TRUE(layout.MakeTree().Ok());
    for (uint64_t number = 1; number <= 4; ++number) {
      Article("comp.a", number, 10 * Day);
      Article("comp.b", number, number == 1 ? 10 * Day : 0);
    }
    ASSERT_TRUE(Expire(2, stop).Ok());
    EXPECT_EQ(counts.removed, stop);
    for (const char* group : {"comp.a", "comp.b"}) {
      SCOPED_TRACE(group);
      std::vector<uint64_t> files = Files(group);
      for (uint64_t number : Lines(group)) {
        EXPECT_TRUE(std::find(files.begin(), files.end(), number) !=
                    files.end())
            << "a line for missing file " << number;
      }
      ASSERT_TRUE(Range(group));
      EXPECT_GE(Range(group)->high, files.back());
    }
    ASSERT_TRUE(Expire(2).Ok());
    EXPECT_EQ(counts.removed, old - stop);
    EXPECT_EQ(Files("comp.a"), (std::vector<uint64_t>{4}));
    EXPECT_EQ(Lines("comp.a"), (std::vector<uint64_t>{4}));
    EXPECT_EQ(Files("comp.b"), (std::vector<uint64_t>{2, 3, 4}));
    EXPECT_EQ(Lines("comp.b"), (std::vector<uint64_t>{2, 3, 4}));
    EXPECT_EQ(Escaped(*ReadFileBytes(layout.ActivePath())),
              Escaped("comp.a 4 4 y\ncomp.b 4 2 y\n"));
  }
}

TEST_F(SpoolExpiryTest, AnUnreadableOverviewStopsItBeforeAnyFileGoes) {
  Article("comp.a", 1, 10 * Day);
  Article("comp.a", 2, 0);
  Article("comp.b", 1, 10 * Day);
  Article("comp.b", 2, 0);
  WriteFileBytes(OverviewPath("comp.b"), "1\tx\nbroken\n");
  WriteFileBytes(layout.ActivePath(), "comp.a 2 1 y\n");
  Outcome expired = Expire(5);
  EXPECT_EQ(expired.failure, "overview file " + OverviewPath("comp.b") +
                                 ": line 2 does not start with an article"
                                 " number and a TAB");
  EXPECT_EQ(Files("comp.a"), (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(Files("comp.b"), (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(ReadFileBytes(OverviewPath("comp.b")), "1\tx\nbroken\n");
  EXPECT_EQ(ReadFileBytes(layout.ActivePath()), "comp.a 2 1 y\n");

  WriteFileBytes(layout.ActivePath(), "comp.a 2 1\n");
  EXPECT_EQ(Expire(5).failure, "active file " + layout.ActivePath() +
                                   ": line 1 is not \"group high low flag\"");
  EXPECT_EQ(ReadFileBytes(layout.ActivePath()), "comp.a 2 1\n");
}

// A link below ROOT/news may lead anywhere; nothing behind it is removed.
TEST_F(SpoolExpiryTest, ALinkedDirectoryIsNotEntered) {
  ASSERT_EQ(mkdir(dir.File("elsewhere").c_str(), 0775), 0);
  for (const char* name : {"1", "2"}) {
    WriteFileBytes(dir.File("elsewhere/") + name, "x");
    ASSERT_TRUE(
        SetModifiedTime(dir.File("elsewhere/") + name, Now - 50 * Day).Ok());
  }
  ASSERT_EQ(symlink(dir.File("elsewhere").c_str(),
                    (layout.NewsDirectory() + "/evil").c_str()),
            0);
  // Nor is a directory whose name no group could have made.
  ASSERT_EQ(mkdir((layout.NewsDirectory() + "/a b").c_str(), 0775), 0);
  WriteFileBytes(layout.NewsDirectory() + "/a b/1", "x");
  WriteFileBytes(layout.NewsDirectory() + "/a b/2", "x");
  ASSERT_TRUE(Expire(1).Ok());
  EXPECT_EQ(counts.groups, 0u);
  EXPECT_TRUE(ReadFileBytes(dir.File("elsewhere/1")));
  EXPECT_TRUE(ReadFileBytes(layout.NewsDirectory() + "/a b/1"));
  EXPECT_EQ(ReadFileBytes(layout.ActivePath()), std::nullopt);
}

}  // namespace
