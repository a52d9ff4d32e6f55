#include "log/Log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cli/RunMessages.h"
#include "tests/support/Bytes.h"
#include "tests/support/TempDir.h"

namespace {

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { saved = LogFilePath; }
  void TearDown() override { LogFilePath = saved; }

  TempDir dir;
  std::string saved;
};

// Messages keep their own line ends and bytes; nothing is ever truncated.
TEST_F(LogTest, AppendsEachMessageWithOneLineFeed) {
  LogFilePath = dir.File("error.log");
  WriteFileBytes(LogFilePath, "earlier run\n");
  LogMessage("fail GROUP");
  LogMessage("");
  LogMessage("411 no such group\r\n");
  LogMessage(ConnectFailedText);
  EXPECT_EQ(ReadFileBytes(LogFilePath),
            "earlier run\nfail GROUP\n\n411 no such group\r\n\n" +
                std::string(ConnectFailedText) + "\n");
  EXPECT_EQ(LastMessage, ConnectFailedText);
}

TEST_F(LogTest, CreatesTheFileWithMode0664) {
  LogFilePath = dir.File("error.log");
  mode_t old = umask(0);
  LogMessage("KONIEC");
  umask(old);
  struct stat info {};
  ASSERT_EQ(stat(LogFilePath.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0664u);
}

// A log that cannot be written never stops the program; LastMessage still
// follows every call.
TEST_F(LogTest, UnwritableOrEmptyPathOnlyUpdatesLastMessage) {
  LogFilePath = dir.File("missing/error.log");
  LogMessage("CLOSE");
  EXPECT_EQ(LastMessage, "CLOSE");
  EXPECT_FALSE(ReadFileBytes(LogFilePath).has_value());

  LogFilePath.clear();
  LogMessage("KONIEC");
  EXPECT_EQ(LastMessage, "KONIEC");
}

}  // namespace
