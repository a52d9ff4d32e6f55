#include "platform/Secret.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/platform/FedStandardInput.h"
#include "tests/support/Bytes.h"

namespace {

using namespace std::string_literals;

// ReadSecretLine with `typed` waiting on standard input; `unread` gets
// what it left there.
SecretLine ReadTyped(const std::string& typed, std::string& secret,
                     std::string& unread) {
  FedStandardInput input(typed);
  SecretLine result = ReadSecretLine(secret);
  unread = input.Rest();
  return result;
}

// One line is taken, its line end not counted against the longest
// password, and nothing behind it: the next line stays for whoever reads
// next.
TEST(SecretTest, ReadSecretLineTakesOneLine) {
  const std::string longest(MaxSecretLength, 'p');
  struct Case {
    const char* name;
    std::string typed;
    SecretLine result;
    std::string secret;
    std::string unread;
  } cases[] = {
      {"LF", "pw\nnext\n", SecretLine::Read, "pw", "next\n"},
      {"CR LF", "pw\r\nnext\n", SecretLine::Read, "pw", "next\n"},
      {"at the input's end", "pw", SecretLine::Read, "pw", ""},
      {"CR at the input's end", "pw\r", SecretLine::Read, "pw", ""},
      {"a CR inside", "p\rw\n", SecretLine::Read, "p\rw", ""},
      {"two CRs before the LF", "pw\r\r\n", SecretLine::Read, "pw\r", ""},
      {"the longest, LF", longest + "\n", SecretLine::Read, longest, ""},
      {"the longest, CR LF", longest + "\r\nnext", SecretLine::Read, longest,
       "next"},
      {"the longest and a CR inside", longest + "\rx\n", SecretLine::TooLong,
       "", "\n"},
      {"one byte too long", longest + "p\nnext", SecretLine::TooLong, "",
       "\nnext"},
      {"a NUL", "pa\0ss\nnext"s, SecretLine::HoldsNul, "", "next"},
      {"nothing", "", SecretLine::Missing, "", ""},
      {"an empty line", "\nnext", SecretLine::Missing, "", "next"},
      {"an empty CR LF line", "\r\n", SecretLine::Missing, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string secret = "old";
    std::string unread;
    EXPECT_EQ(ReadTyped(c.typed, secret, unread), c.result);
    EXPECT_EQ(secret, c.secret) << Escaped(secret);
    EXPECT_EQ(unread, c.unread) << Escaped(unread);
  }
}

}  // namespace
