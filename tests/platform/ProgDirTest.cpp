#include "platform/ProgDir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

namespace {

TEST(ProgDirTest, ResolvesToTheExecutablesDirectory) {
  char self[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  std::string exe(self, static_cast<size_t>(length));
  std::string directory = exe.substr(0, exe.rfind('/'));

  EXPECT_EQ(ProgDirPath("progdir:error.log"), directory + "/error.log");
  EXPECT_EQ(ProgDirPath("other/error.log"), "other/error.log");
  EXPECT_EQ(ProgDirPath(""), "");
}

}  // namespace
