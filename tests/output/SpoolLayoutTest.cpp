#include "output/SpoolLayout.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/Bytes.h"
#include "tests/support/TempDir.h"

namespace {

class SpoolLayoutTest : public ::testing::Test {
 protected:
  std::string Root() const { return dir.File("spool"); }
  SpoolLayout Layout() const { return SpoolLayout(Root()); }

  void SetUp() override { ASSERT_EQ(mkdir(Root().c_str(), 0775), 0); }

  static bool IsSymlink(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
  }

  TempDir dir;
};

TEST_F(SpoolLayoutTest, GroupNamesBecomePathsOnlyWhenTheyStayInTheSpool) {
  struct Case {
    const char* group;
    const char* directory;  // below ROOT, or null when refused
  };
  const Case cases[] = {
      {"comp.lang.c", "/news/comp/lang/c"},
      {"local", "/news/local"},
      {"alt.binaries.x-y_z+1", "/news/alt/binaries/x-y_z+1"},
      {"", nullptr},
      {".hidden", nullptr},
      {"comp.", nullptr},
      {"comp..c", nullptr},
      {"a/../b", nullptr},
      {"a/b", nullptr},
      {"comp.\x1b[2J", nullptr},
      {"comp.lang\x7f", nullptr},
  };
  SpoolLayout layout = Layout();
  for (const Case& c : cases) {
    SCOPED_TRACE(Escaped(c.group));
    std::string directory, article, overview;
    bool made = layout.GroupDirectory(c.group, directory);
    EXPECT_EQ(layout.ArticlePath(c.group, 42, article), made);
    EXPECT_EQ(layout.OverviewPath(c.group, overview), made);
    if (c.directory == nullptr) {
      EXPECT_FALSE(made);
      EXPECT_EQ(directory, "");
      EXPECT_EQ(article, "");
      EXPECT_FALSE(layout.MakeGroupDirectory(c.group).Ok());
      continue;
    }
    ASSERT_TRUE(made);
    EXPECT_EQ(directory, Root() + c.directory);
    EXPECT_EQ(article, Root() + c.directory + "/42");
    EXPECT_EQ(overview, Root() + c.directory + "/.overview");
  }
  EXPECT_EQ(layout.ActivePath(), Root() + "/data/active");
  EXPECT_EQ(layout.NewsgroupsPath(), Root() + "/data/newsgroups");
  EXPECT_EQ(layout.OverviewFormatPath(), Root() + "/data/overview.fmt");
  EXPECT_EQ(layout.StatePath(), Root() + "/data/state");
  EXPECT_EQ(layout.RejectsDirectory(), Root() + "/out.going/rejects");
}

TEST_F(SpoolLayoutTest, DirectoriesAreMadeWithMode0775AndUsedAgainAsTheyAre) {
  mode_t old = umask(0);
  Outcome tree = Layout().MakeTree();
  Outcome group = Layout().MakeGroupDirectory("comp.lang.c");
  umask(old);
  ASSERT_TRUE(tree.Ok()) << tree.failure;
  ASSERT_TRUE(group.Ok()) << group.failure;
  for (const char* below :
       {"/news", "/data", "/out.going", "/out.going/rejects", "/news/comp",
        "/news/comp/lang", "/news/comp/lang/c"}) {
    SCOPED_TRACE(below);
    struct stat info {};
    ASSERT_EQ(stat((Root() + below).c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0775u);
  }
  WriteFileBytes(Root() + "/news/comp/lang/c/1", "kept");
  EXPECT_TRUE(Layout().MakeTree().Ok());
  EXPECT_TRUE(Layout().MakeGroupDirectory("comp.lang.c").Ok());
  EXPECT_EQ(ReadFileBytes(Root() + "/news/comp/lang/c/1"), "kept");
}

// A file where a directory must be, or no root at all, is named.
TEST_F(SpoolLayoutTest, APlaceThatCannotHoldTheTreeIsNamed) {
  WriteFileBytes(dir.File("plain"), "");
  EXPECT_EQ(SpoolLayout(dir.File("plain")).MakeTree().failure,
            dir.File("plain") + " is not a directory");
  EXPECT_EQ(SpoolLayout(dir.File("missing")).MakeTree().failure,
            "cannot open directory " + dir.File("missing") +
                ": No such file or directory");
  ASSERT_TRUE(Layout().MakeTree().Ok());
  WriteFileBytes(Root() + "/news/comp", "");
  EXPECT_EQ(Layout().MakeGroupDirectory("comp.lang").failure,
            Root() + "/news/comp is not a directory");
}

// Users keep a spool on another disk behind a link: the root is followed.
TEST_F(SpoolLayoutTest, ARootThatIsALinkIsFollowed) {
  ASSERT_EQ(symlink(Root().c_str(), dir.File("link").c_str()), 0);
  SpoolLayout linked(dir.File("link"));
  ASSERT_TRUE(linked.MakeTree().Ok());
  ASSERT_TRUE(linked.MakeGroupDirectory("comp.lang").Ok());
  ASSERT_TRUE(linked.WriteArticle("comp.lang", 7, "Subject: s\n\nbody\n").Ok());
  EXPECT_EQ(ReadFileBytes(Root() + "/news/comp/lang/7"),
            "Subject: s\n\nbody\n");
}

// A link below the root could carry a server's group name out of the
// spool: it is refused, and nothing is made behind it.
TEST_F(SpoolLayoutTest, ALinkedDirectoryBelowTheRootIsNeverEntered) {
  ASSERT_TRUE(Layout().MakeTree().Ok());
  ASSERT_EQ(mkdir(dir.File("elsewhere").c_str(), 0775), 0);
  ASSERT_EQ(
      symlink(dir.File("elsewhere").c_str(), (Root() + "/news/comp").c_str()),
      0);
  EXPECT_EQ(Layout().MakeGroupDirectory("comp.lang.c").failure,
            Root() + "/news/comp is a symbolic link");
  struct stat info {};
  EXPECT_NE(stat(dir.File("elsewhere/lang").c_str(), &info), 0);

  ASSERT_EQ(rmdir((Root() + "/data").c_str()), 0);
  ASSERT_EQ(symlink(dir.File("elsewhere").c_str(), (Root() + "/data").c_str()),
            0);
  EXPECT_EQ(Layout().MakeTree().failure, Root() + "/data is a symbolic link");
}

TEST_F(SpoolLayoutTest, AnArticleFileThatIsALinkIsReplacedNotWrittenThrough) {
  ASSERT_TRUE(Layout().MakeGroupDirectory("comp").Ok());
  WriteFileBytes(dir.File("victim"), "precious");
  std::string article = Root() + "/news/comp/5";
  ASSERT_EQ(symlink(dir.File("victim").c_str(), article.c_str()), 0);
  ASSERT_TRUE(Layout().WriteArticle("comp", 5, "new\n").Ok());
  EXPECT_EQ(ReadFileBytes(dir.File("victim")), "precious");
  EXPECT_FALSE(IsSymlink(article));
  EXPECT_EQ(ReadFileBytes(article), "new\n");
}

TEST_F(SpoolLayoutTest, ACrosspostIsOneFileUnderEachNumber) {
  ASSERT_TRUE(Layout().MakeGroupDirectory("comp.a").Ok());
  ASSERT_TRUE(Layout().MakeGroupDirectory("comp.b").Ok());
  ASSERT_TRUE(Layout().WriteArticle("comp.a", 12, "article\n").Ok());
  ASSERT_TRUE(Layout().LinkArticle("comp.a", 12, "comp.b", 7).Ok());
  struct stat first {
  }, second{};
  ASSERT_EQ(stat((Root() + "/news/comp/a/12").c_str(), &first), 0);
  ASSERT_EQ(stat((Root() + "/news/comp/b/7").c_str(), &second), 0);
  EXPECT_EQ(first.st_ino, second.st_ino);
  EXPECT_EQ(first.st_nlink, 2u);

  // A number already taken keeps its file.
  WriteFileBytes(Root() + "/news/comp/b/8", "other\n");
  EXPECT_TRUE(Layout().LinkArticle("comp.a", 12, "comp.b", 8).Ok());
  EXPECT_EQ(ReadFileBytes(Root() + "/news/comp/b/8"), "other\n");

  EXPECT_EQ(Layout().LinkArticle("comp.a", 99, "comp.b", 9).failure,
            "cannot link article 9 into " + Root() +
                "/news/comp/b: No such file or directory");
  EXPECT_FALSE(Layout().LinkArticle("comp.a", 12, "../x", 9).Ok());
}

TEST(ArticleFileNameTest, OnlyDecimalNumbersNameArticles) {
  struct Case {
    const char* name;
    bool article;
  };
  const Case cases[] = {
      {"1", true},
      {"123456", true},
      {"18446744073709551615", true},
      {"0", false},
      {"012", false},
      {"", false},
      {".overview", false},
      {"12a", false},
      {"-1", false},
      {"123456789012345678901", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsArticleFileName(c.name), c.article);
  }
}

}  // namespace
