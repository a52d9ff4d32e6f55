#include "platform/Secret.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/Bytes.h"

namespace {

using namespace std::string_literals;

// ReadSecretLine with `typed` waiting on standard input; `unread` gets
// what it left there.
SecretLine ReadTyped(const std::string& typed, std::string& secret,
                     std::string& unread) {
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  EXPECT_EQ(write(ends[1], typed.data(), typed.size()),
            static_cast<ssize_t>(typed.size()));
  close(ends[1]);
  int saved = dup(0);
  dup2(ends[0], 0);
  close(ends[0]);
  SecretLine result = ReadSecretLine(secret);
  unread.clear();
  char chunk[256];
  for (ssize_t count; (count = read(0, chunk, sizeof chunk)) > 0;)
    unread.append(chunk, static_cast<size_t>(count));
  dup2(saved, 0);
  close(saved);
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
