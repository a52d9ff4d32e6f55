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
// the log or on standard error. The refusal of a login is cut at one
// length, the refusal of a HEAD request at another.
TEST_F(ServerTextRunTest, PasswordSplitByTheCutOfALongLineIsHidden) {
  const std::string password = "s3cretpw";
  struct Case {
    const char* name;
    std::string code;  // the refusal's, with its blank
    size_t limit;      // where the line is cut
    std::string logEnd;
    int status;
  } cases[] = {
      {"a refused login", "481 ", StatusReceiveLimit,
       "\nblad przy logowaniu\n" + Closed, 1},
      {"a refused header", "430 ", DataReceiveLimit, "\n" + Closed, 0},
  };
  for (const Case& c : cases) {
    for (size_t kept : {1u, 3u, 5u, 7u}) {
      SCOPED_TRACE(c.name + ", "s + std::to_string(kept) +
                   " bytes of it before the cut");
      std::string start =
          c.code + std::string(c.limit - c.code.size() - kept, 'x');
      Steps script = {Reply("200 ok\r\n"), Reply("381 more\r\n")};
      if (c.status == 0) {
        script.insert(script.end(),
                      {Reply("281 ok\r\n"), Reply("211 1 1 1 g\r\n")});
      }
      script.push_back(Reply(start + password + " again\r\n"));
      ScriptedServer server(script);
      WriteFileBytes(LogPath(), "");
      RunResult result = Run(
          LineFor(server.Port(),
                  {"USERNAME=ann", "PASSWORD=-", "COUNTMSG=0", "ONLYHEADERS"}),
          password + "\n");
      EXPECT_EQ(result.status, c.status);
      const std::string shown =
          start.substr(0, c.limit - std::max<size_t>(kept, 4)) + "****";
      EXPECT_EQ(result.log, shown + c.logEnd) << Escaped(result.log.substr(
          result.log.size() - std::min<size_t>(80, result.log.size())));
      for (size_t piece = 2; piece <= kept; ++piece) {
        std::string part = password.substr(0, piece);
        EXPECT_EQ(result.log.find(part), std::string::npos) << part;
        EXPECT_EQ(result.standardError.find(part), std::string::npos)
            << Escaped(result.standardError);
      }
    }
  }
}

}  // namespace
