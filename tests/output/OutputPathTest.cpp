#include "output/OutputPath.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "%g" is the group, "%%" one '%'; any other '%' stays, so that a name
// written before groups had a place in it keeps meaning the same file.
TEST(OutputPathTest, EscapesAreReplaced) {
  struct Case {
    const char* outputFile;
    bool namesGroup;
    const char* path;  // for the group comp.lang.c
  } cases[] = {
      {"news/%g.mbox", true, "news/comp.lang.c.mbox"},
      {"spool/%g", true, "spool/comp.lang.c"},
      {"%g", true, "comp.lang.c"},
      {"%g/%g", true, "comp.lang.c/comp.lang.c"},
      {"all.mbox", false, "all.mbox"},
      {"100%%-%g", true, "100%-comp.lang.c"},
      {"%%g", false, "%g"},
      {"%%%g", true, "%comp.lang.c"},
      {"%%%%g", false, "%%g"},
      {"50%off.mbox", false, "50%off.mbox"},
      {"%G", false, "%G"},
      {"end%", false, "end%"},
      {"%", false, "%"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outputFile);
    EXPECT_EQ(NamesGroup(c.outputFile), c.namesGroup);
    std::string path = "old";
    EXPECT_TRUE(GroupPath(c.outputFile, "comp.lang.c", path));
    EXPECT_EQ(path, c.path);
  }
}

// A group name never leads a path out of its directory, nor into a name
// with control bytes; without "%g" the name plays no part in the path.
TEST(OutputPathTest, UnsafeGroupNamesMakeNoPath) {
  const char* unsafe[] = {"../etc",
                          "a/b",
                          "..",
                          "a..b",
                          ".hidden",
                          ".",
                          "",
                          "a\nb",
                          "a\rb",
                          "a\tb",
                          "a\x7f"
                          "b",
                          "/abs",
                          "a/../b"};
  for (const char* group : unsafe) {
    SCOPED_TRACE(testing::PrintToString(std::string(group)));
    std::string path = "old";
    EXPECT_FALSE(GroupPath("news/%g.mbox", group, path));
    EXPECT_EQ(path, "");
    EXPECT_TRUE(GroupPath("news/all%%.mbox", group, path));
    EXPECT_EQ(path, "news/all%.mbox");
  }
  const char* safe[] = {"comp.lang.c", "a-b_c+d", "pl.\xc3\xa9t\xc3\xa9",
                        "a.b.", "x"};
  for (const char* group : safe) {
    SCOPED_TRACE(group);
    std::string path;
    EXPECT_TRUE(GroupPath("%g", group, path));
    EXPECT_EQ(path, group);
  }
}

}  // namespace
