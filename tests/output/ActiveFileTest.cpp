#include "output/ActiveFile.h"

#include <gtest/gtest.h>

#include <string>

#include "output/NewsgroupsFile.h"
#include "tests/support/Bytes.h"
#include "tests/support/TempDir.h"

namespace {

class ActiveFileTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir.File("active"); }

  TempDir dir;
};

// A line of a group this run did not touch is someone's: a server's padded
// numbers, a moderated flag. It comes back byte for byte.
TEST_F(ActiveFileTest, UntouchedLinesStayByteForByteAndAllAreSortedByName) {
  WriteFileBytes(Path(),
                 "comp.lang.c 0000012345 0000000100 m\n"
                 "alt.test\t 20  10 y\n"
                 "misc.old 5 6 y");
  ActiveFile active;
  ASSERT_TRUE(active.Read(Path()).Ok());
  EXPECT_EQ(active.Find("comp.lang.c"), (ActiveRange{12345, 100}));
  EXPECT_EQ(active.Find("alt.test"), (ActiveRange{20, 10}));
  EXPECT_EQ(active.Find("nothing"), std::nullopt);
  EXPECT_TRUE(active.Set("misc.old", {9, 7}));
  EXPECT_TRUE(active.Set("comp.a", {0, 1}));
  EXPECT_TRUE(active.Set("zz.last", {3, 1}));
  ASSERT_TRUE(active.Write().Ok());
  EXPECT_EQ(Escaped(*ReadFileBytes(Path())),
            Escaped("alt.test\t 20  10 y\n"
                    "comp.a 0 1 y\n"
                    "comp.lang.c 0000012345 0000000100 m\n"
                    "misc.old 9 7 y\n"
                    "zz.last 3 1 y\n"));
}

TEST_F(ActiveFileTest, ANameThatCannotStandInTheFileIsRefused) {
  ActiveFile active;
  ASSERT_TRUE(active.Read(Path()).Ok());
  for (const char* group : {"", "a b", "../x", ".a", "a\nb"}) {
    SCOPED_TRACE(Escaped(group));
    EXPECT_FALSE(active.Set(group, {1, 1}));
    EXPECT_EQ(active.Find(group), std::nullopt);
  }
  ASSERT_TRUE(active.Write().Ok());
  EXPECT_EQ(ReadFileBytes(Path()), "");
}

TEST_F(ActiveFileTest, ALineThatCannotBeReadIsNamedAndTheFileKept) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string failure;  // after "active file PATH: "
  };
  const std::string shape = " is not \"group high low flag\"";
  const Case cases[] = {
      {"three fields", "a 1 1 y\nb 1 1\n", "line 2" + shape},
      {"five fields", "a 1 1 y x\n", "line 1" + shape},
      {"a word for a number", "a 1 one y\n", "line 1" + shape},
      {"a negative number", "a -1 1 y\n", "line 1" + shape},
      {"an empty line", "a 1 1 y\n\nb 1 1 y\n", "line 2" + shape},
      {"a repeated group", "a 1 1 y\nb 2 2 y\na 3 3 y\n",
       "line 3 repeats the group of line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(Path(), c.bytes);
    ActiveFile active;
    EXPECT_EQ(active.Read(Path()).failure,
              "active file " + Path() + ": " + c.failure);
    active.Set("new", {1, 1});
    EXPECT_EQ(active.Write().failure,
              "active file " + Path() + ": " + c.failure);
    EXPECT_EQ(ReadFileBytes(Path()), c.bytes);
  }
}

TEST_F(ActiveFileTest, NewsgroupsLinesAreReplacedAddedAndOthersKept) {
  std::string path = dir.File("newsgroups");
  WriteFileBytes(path,
                 "comp.a\tOld text\n"
                 "# a comment someone wrote\n"
                 "comp.b Spaced description\n"
                 "comp.a\tA second line for it\n"
                 "\n");
  NewsgroupsFile newsgroups;
  ASSERT_TRUE(newsgroups.Read(path).Ok());
  EXPECT_TRUE(newsgroups.Set("comp.a", "New\ttext\r\nhere"));
  EXPECT_TRUE(newsgroups.Set("comp.c", "Added"));
  EXPECT_FALSE(newsgroups.Set("a b", "x"));
  EXPECT_FALSE(newsgroups.Set("../x", "x"));
  ASSERT_TRUE(newsgroups.Write().Ok());
  EXPECT_EQ(Escaped(*ReadFileBytes(path)), Escaped("comp.a\tNew text  here\n"
                                                   "# a comment someone wrote\n"
                                                   "comp.b Spaced description\n"
                                                   "\n"
                                                   "comp.c\tAdded\n"));
}

}  // namespace
