#include "log/Log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cli/RunMessages.h"
#include "log/ServerText.h"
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

// A server's C1 controls are hidden like its C0 ones, in UTF-8 and as
// single bytes, while UTF-8 and ISO-8859-2 letters pass as they came: a
// terminal that takes 0x9B for CSI must not be steered by a reply.
TEST(ServerTextTest, ControlsAreHiddenAndLettersKept) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  } cases[] = {
      {"C0 controls and DEL", "a\x1b[2J\x7f\tb\r\n", "a?[2J?\tb\r\n"},
      {"C1 controls in UTF-8",
       "a\xc2\x9b"
       "31m\xc2\x80\xc2\x9f"
       "b",
       "a?31m??b"},
      {"C1 controls as single bytes",
       "a\x9b"
       "31m\x80\x9f"
       "b",
       "a?31m??b"},
      {"UTF-8 letters around 0x80-0x9F",
       "\xe2\x82\xac \xc5\x82\xc3\xb3"
       "d\xc5\xba \xf0\x9f\x98\x80",
       "\xe2\x82\xac \xc5\x82\xc3\xb3"
       "d\xc5\xba \xf0\x9f\x98\x80"},
      {"U+00A0 and U+00FF", "\xc2\xa0\xc3\xbf", "\xc2\xa0\xc3\xbf"},
      {"ISO-8859-2 letters",
       "b\xb3\xb1"
       "d przy po\xb3\xb1"
       "czeniu",
       "b\xb3\xb1"
       "d przy po\xb3\xb1"
       "czeniu"},
      {"a UTF-8 character cut before its end", "\xe2\x82", "\xe2?"},
      {"an overlong form of U+0080", "\xe0\x82\x80", "\xe0??"},
      {"a surrogate", "\xed\xa0\x80", "\xed\xa0?"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\xf4???"},
      {"lone continuation bytes", "\x80\xbf", "?\xbf"},
  };
  HideInServerText("");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShownServerText(c.text), c.shown)
        << Escaped(ShownServerText(c.text));
  }
}

// A secret is hidden wherever it stands, also next to bytes that would
// start a UTF-8 character, and also where a cut leaves only its first part:
// no piece of it is ever shown.
TEST(ServerTextTest, SecretIsHiddenWholeAndWhereACutSplitsIt) {
  HideInServerText("s3cret");
  EXPECT_EQ(ShownServerText("481 \xe2s3cret\xc2s3cret\r\n"),
            "481 \xe2****\xc2****\r\n");
  struct Case {
    const char* name;
    std::string kept;
    std::string following;
    std::string after;
  } cases[] = {
      {"five bytes kept", "481 xxxxs3cre", "t and more", "481 xxxx****"},
      {"one byte kept", "481 xxxxs", "3cret", "481 x****"},
      {"all but the last kept", "481 s3cre", "t", "481 ****"},
      {"the secret whole before the cut", "481 s3cret", "xx", "481 s3cret"},
      {"a prefix that the rest does not complete", "481 xxs3c", "rexx",
       "481 xxs3c"},
      {"nothing after the cut", "481 xxs3c", "", "481 xxs3c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string kept = c.kept;
    HideCutSecret(kept, c.following);
    EXPECT_EQ(kept, c.after);
    EXPECT_LE(kept.size(), c.kept.size());
  }
  HideInServerText("");
}

}  // namespace
