#include "log/ServerText.h"
#include "tests/nntp/ClientFixture.h"

namespace {

using LoginTest = ClientFixture;

TEST_F(LoginTest, FlowsGiveTheirResultLogAndCommands) {
  struct Case {
    const char* name;
    std::vector<ScriptedServer::Step> replies;  // after the greeting
    int32_t expected;
    const char* log;
    const char* sent;
  } cases[] = {
      {"accepted",
       {Reply("381 more\r\n"), Reply("281 ok\r\n")},
       1,
       "",
       "AUTHINFO USER ann\r\nAUTHINFO PASS pw\r\n"},
      // A server may accept the user name alone; no password goes out then.
      {"accepted without a password",
       {Reply("281 ok\r\n")},
       1,
       "",
       "AUTHINFO USER ann\r\n"},
      {"a code that only begins with 281",
       {Reply("2810 odd\r\n")},
       0,
       "2810 odd\n",
       "AUTHINFO USER ann\r\n"},
      // The server's words go to the log, but never the password it echoes
      // nor control bytes that would forge lines of their own.
      {"password echoed with control bytes",
       {Reply("381 more\r\n"), Reply("481 bad pw\x1b[2J\x7f for ann pw\r\n")},
       0,
       "481 bad ****?[2J? for ann ****\n",
       "AUTHINFO USER ann\r\nAUTHINFO PASS pw\r\n"},
      {"user refused",
       {Reply("502 go away\r\n")},
       0,
       "502 go away\n",
       "AUTHINFO USER ann\r\n"},
      // A rejected password is a failed login, not a success.
      {"password 481",
       {Reply("381 more\r\n"), Reply("481 wrong\r\n")},
       0,
       "481 wrong\n",
       "AUTHINFO USER ann\r\nAUTHINFO PASS pw\r\n"},
      {"password 502",
       {Reply("381 more\r\n"), Reply("502 no\r\n")},
       0,
       "502 no\n",
       "AUTHINFO USER ann\r\nAUTHINFO PASS pw\r\n"},
      {"closed after user",
       {Reply("381 more\r\n")},
       0,
       "fail send password\n",
       "AUTHINFO USER ann\r\nAUTHINFO PASS pw\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ScriptedServer::Step> script = {Reply("200 ready\r\n")};
    script.insert(script.end(), c.replies.begin(), c.replies.end());
    ScriptedServer scripted(script);
    NntpClient fresh;
    fresh.server = "127.0.0.1";
    fresh.port = scripted.Port();
    fresh.useAuth = 1;
    fresh.user = "ann";
    fresh.password = "pw";
    HideInServerText(fresh.password);
    WriteFileBytes(LogFilePath, "");
    ASSERT_EQ(fresh.Connect(), 1);
    EXPECT_EQ(fresh.Login(), c.expected);
    fresh.socketBase->shutdown(fresh.sock, BSD_SHUT_RDWR);
    fresh.socketBase->CloseSocket(fresh.sock);
    EXPECT_EQ(Log(), c.log);
    EXPECT_EQ(scripted.Received(), c.sent);
  }
}

TEST_F(LoginTest, WithoutUseAuthNothingIsSent) {
  Serve({Reply("200 ready\r\n")});
  client.user = "ann";
  EXPECT_EQ(client.Login(), 1);
  EXPECT_EQ(Sent(), "");
}

// A line end in the user name or password would smuggle in a command.
TEST_F(LoginTest, LineEndsInCredentialsAreRefusedBeforeSending) {
  Serve({Reply("200 ready\r\n"), Reply("381 more\r\n")});
  client.useAuth = 1;
  client.user = "ann\r\nGROUP x";
  EXPECT_EQ(client.Login(), 0);
  client.user = "ann";
  client.password = "pw\nx";
  EXPECT_EQ(client.Login(), 0);
  EXPECT_EQ(Log(), "fail send username\nfail send password\n");
  EXPECT_EQ(Sent(), "AUTHINFO USER ann\r\n");
}

}  // namespace
