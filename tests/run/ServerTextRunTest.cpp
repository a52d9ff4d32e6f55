#include <string>
#include <vector>

#include "nntp/Buffers.h"
#include "tests/support/RunFixture.h"
#include "tests/support/ScriptedServer.h"

namespace {

using namespace std::string_literals;

using ServerTextRunTest = RunFixture;

// A server's C1 controls (0x9B is CSI to many terminals) reach neither the
// log nor standard error, in UTF-8 or as single bytes, while its UTF-8 and
// ISO-8859-2 letters do, and the program's own Polish texts stay as they
// are.
TEST_F(ServerTextRunTest, C1ControlsAreHiddenAndLettersKept) {
  const std::string letters = "z\xc5\x82y \xe2\x82\xac ma\xb3y";
  // CSI and NEL, as single bytes and in UTF-8.
  const std::string csi = "\x9b";
  const std::string utf8Csi = "\xc2\x9b";
  const std::string utf8Nel = "\xc2\x85";
  struct Case {
    const char* name;
    Steps script;
    std::string log;
    std::string errorsEnd;  // how the line on standard error ends
  } cases[] = {
      {"a refused group",
       {Reply("200 ok\r\n"), Reply("411 " + utf8Csi + "2J" + csi + "31m" +
                                   utf8Nel + letters + "\r\n")},
       "411 ?2J?31m?" + letters + "\r\n\n" + Closed,
       "ngfetch: group g: 411 ?2J?31m?" + letters + "\n"},
      {"a refused greeting",
       {Reply("502 " + csi + "2J" + letters + "\r\n")},
       ConnectFailedText + "\n"s + EndText + "\n",
       " refuses the session: 502 ?2J" + letters + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.script);
    WriteFileBytes(LogPath(), "");
    RunResult result = Run(LineFor(server.Port()));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.log, c.log) << Escaped(result.log);
    EXPECT_TRUE(result.standardError.ends_with(c.errorsEnd))
        << Escaped(result.standardError);
    EXPECT_EQ(result.standardError.find('\x9b'), std::string::npos);
    EXPECT_EQ(result.standardError.find("\xc2\x9b"), std::string::npos);
  }
}

// A server that repeats the password at the end of an overlong line, where
// the line is cut, shows no piece of it: not the part before the cut, in
// the log or on standard error.
TEST_F(ServerTextRunTest, PasswordSplitByTheCutOfALongLineIsHidden) {
  const std::string password = "s3cretpw";
  for (size_t kept : {1u, 3u, 5u, 7u}) {
    SCOPED_TRACE(std::to_string(kept) + " bytes of it before the cut");
    std::string start =
        "481 " + std::string(StatusReceiveLimit - 4 - kept, 'x');
    ScriptedServer server({Reply("200 ok\r\n"), Reply("381 more\r\n"),
                           Reply(start + password + " again\r\n")});
    WriteFileBytes(LogPath(), "");
    RunResult result =
        Run(LineFor(server.Port(), {"USERNAME=ann", "PASSWORD=-"}),
            password + "\n");
    EXPECT_EQ(result.status, 1);
    const std::string shown =
        start.substr(0, StatusReceiveLimit - std::max<size_t>(kept, 4)) +
        "****";
    EXPECT_EQ(result.log, shown + "\nblad przy logowaniu\n" + Closed)
        << Escaped(result.log.substr(result.log.size() - 80));
    for (size_t piece = 2; piece <= kept; ++piece) {
      std::string part = password.substr(0, piece);
      EXPECT_EQ(result.log.find(part), std::string::npos) << part;
      EXPECT_EQ(result.standardError.find(part), std::string::npos)
          << Escaped(result.standardError);
    }
  }
}

}  // namespace
