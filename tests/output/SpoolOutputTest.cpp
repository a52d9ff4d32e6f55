#include "output/SpoolOutput.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "output/OverviewLine.h"
#include "tests/article/WireArticle.h"
#include "tests/support/Bytes.h"
#include "tests/support/TempDir.h"

namespace {

std::string Wire(const std::string& subject, const std::string& xref = "") {
  std::string text = "Subject: " + subject + "\r\nFrom: a@x\r\n";
  if (!xref.empty()) text += "Xref: srv " + xref + "\r\n";
  return text + "\r\n..dotted\r\nbody\r\n.\r\n";
}

ino_t InodeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class SpoolOutputTest : public ::testing::Test {
 protected:
  std::string At(const std::string& part) { return dir.Path() + "/" + part; }
  std::string Read(const std::string& part) {
    return ReadFileBytes(At(part)).value_or("(missing)");
  }
  TempDir dir;
};

// Each article its own file as stored, its overview line, and the group's
// range in the active file; a second run holds what the first stored.
TEST_F(SpoolOutputTest, GroupsLandAsAReaderFindsThem) {
  {
    SpoolOutput spool;
    ASSERT_TRUE(spool.Open(dir.Path(), {"comp.lang.c"}).Ok());
    ASSERT_TRUE(spool.BeginGroup("comp.lang.c").Ok());
    ASSERT_TRUE(spool.Write(7, WireArticle(Wire("seven"))).Ok());
    ASSERT_TRUE(spool.Write(9, WireArticle(Wire("nine"))).Ok());
    ASSERT_TRUE(spool.EndGroup(10).Ok());
    ASSERT_TRUE(spool.Close().Ok());
  }
  std::string stored = "Subject: seven\nFrom: a@x\n\n.dotted\nbody\n";
  EXPECT_EQ(Read("news/comp/lang/c/7"), stored);
  EXPECT_EQ(Read("news/comp/lang/c/.overview"),
            "7\tseven\ta@x\t\t\t\t" + std::to_string(stored.size()) +
                "\t2\n9\tnine\ta@x\t\t\t\t" +
                std::to_string(stored.size() - 1) + "\t2\n");
  EXPECT_EQ(Read("data/active"), "comp.lang.c 10 7 y\n");
  EXPECT_EQ(Read("data/overview.fmt"), std::string(OverviewFormatText));

  SpoolOutput again;
  ASSERT_TRUE(again.Open(dir.Path(), {"comp.lang.c"}).Ok());
  ASSERT_TRUE(again.BeginGroup("comp.lang.c").Ok());
  EXPECT_TRUE(again.Holds(7));
  EXPECT_FALSE(again.Holds(8));
  EXPECT_TRUE(again.Holds(9));
}

// A crosspost to another group of the run is stored once and linked, with
// its own number and overview line there, and is held in that group; a
// group outside the run gets nothing.
TEST_F(SpoolOutputTest, CrosspostsAreStoredOnceAndLinked) {
  SpoolOutput spool;
  ASSERT_TRUE(spool.Open(dir.Path(), {"a", "b"}).Ok());
  ASSERT_TRUE(spool.BeginGroup("a").Ok());
  ASSERT_TRUE(spool.Write(1, WireArticle(Wire("both", "a:1 b:7 c:3"))).Ok());
  ASSERT_TRUE(spool.EndGroup(1).Ok());
  EXPECT_EQ(spool.Linked(), 1u);
  EXPECT_NE(InodeOf(At("news/a/1")), 0u);
  EXPECT_EQ(InodeOf(At("news/a/1")), InodeOf(At("news/b/7")));
  EXPECT_EQ(Read("news/c/3"), "(missing)");
  EXPECT_TRUE(Read("news/b/.overview").starts_with("7\tboth\t"))
      << Read("news/b/.overview");
  ASSERT_TRUE(spool.BeginGroup("b").Ok());
  EXPECT_TRUE(spool.Holds(7));
  ASSERT_TRUE(spool.EndGroup(7).Ok());
  EXPECT_EQ(Read("data/active"), "a 1 1 y\nb 7 7 y\n");
}

// A line whose article has gone does not survive the group's next run; an
// active file that cannot be read stops the spool before anything changes.
TEST_F(SpoolOutputTest, BrokenOrStaleFilesAreNotCarriedOn) {
  {
    SpoolOutput spool;
    ASSERT_TRUE(spool.Open(dir.Path(), {"g"}).Ok());
    ASSERT_TRUE(spool.BeginGroup("g").Ok());
    ASSERT_TRUE(spool.Write(1, WireArticle(Wire("one"))).Ok());
    ASSERT_TRUE(spool.Write(2, WireArticle(Wire("two"))).Ok());
    ASSERT_TRUE(spool.EndGroup(2).Ok());
  }
  ASSERT_EQ(std::remove(At("news/g/1").c_str()), 0);
  {
    SpoolOutput spool;
    ASSERT_TRUE(spool.Open(dir.Path(), {"g"}).Ok());
    ASSERT_TRUE(spool.BeginGroup("g").Ok());
    ASSERT_TRUE(spool.EndGroup(2).Ok());
  }
  EXPECT_TRUE(Read("news/g/.overview").starts_with("2\ttwo\t"));
  EXPECT_EQ(Read("data/active"), "g 2 2 y\n");

  WriteFileBytes(At("data/active"), "g 2\n");
  SpoolOutput broken;
  Outcome opened = broken.Open(dir.Path(), {"g"});
  EXPECT_NE(
      opened.failure.find("active file " + At("data/active") + ": line 1"),
      std::string::npos)
      << opened.failure;
  EXPECT_EQ(Read("data/active"), "g 2\n");
}

// Until its group ends an article has no name of its own: a run killed
// before leaves no file a reader or the next run takes for an article, and
// the next run's BeginGroup removes what it left.
TEST_F(SpoolOutputTest, ArticlesOfAGroupCutOffGetNoNames) {
  {
    SpoolOutput spool;
    ASSERT_TRUE(spool.Open(dir.Path(), {"g"}).Ok());
    ASSERT_TRUE(spool.BeginGroup("g").Ok());
    ASSERT_TRUE(spool.Write(1, WireArticle(Wire("one"))).Ok());
    ASSERT_TRUE(spool.Write(2, WireArticle(Wire("two"))).Ok());
    EXPECT_FALSE(spool.Holds(1));
  }
  auto entries = [this] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(At("news/g"))) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  };
  EXPECT_EQ(entries().size(), 2u);
  SpoolOutput again;
  ASSERT_TRUE(again.Open(dir.Path(), {"g"}).Ok());
  ASSERT_TRUE(again.BeginGroup("g").Ok());
  EXPECT_TRUE(entries().empty());
  EXPECT_FALSE(again.Holds(1));
}

}  // namespace
