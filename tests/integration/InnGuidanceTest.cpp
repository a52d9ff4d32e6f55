// What a run against the local INN server is told and how it answers: the
// port inside NEWSSERVER, NNTPSERVER, and the hints of a failing run.
#include <string>
#include <vector>

#include "tests/integration/InnRunFixture.h"
#include "tests/integration/InnServer.h"

namespace {

constexpr char LoginHint[] =
    " (the server asks for a login: give USERNAME, and PASSWORD or a netrc "
    "entry)";

class InnGuidanceTest : public InnRunFixture {
 protected:
  std::vector<std::string> Line(const std::string& group,
                                const std::string& host,
                                std::vector<std::string> extra) {
    extra.insert(extra.begin(), {OutputPath(), group, host});
    return extra;
  }
  std::string Address(int port) const {
    return server.host + ":" + std::to_string(port);
  }
};

// Each case against INN's plain port and its TLS port: the exit status and
// how standard error begins.
TEST_F(InnGuidanceTest, EachMistakeIsSaidInOneLine) {
  if (server.tlsPort == 0) GTEST_SKIP() << "NEWSSERVER_TLS_PORT is not set";
  const std::string plain = std::to_string(server.port);
  const std::string secure = std::to_string(server.tlsPort);
  struct Case {
    const char* name;
    std::vector<std::string> line;
    std::vector<std::pair<std::string, std::string>> environment;
    int status;
    std::string said;         // the whole of standard error; "": nothing
    bool prefixOnly = false;  // `said` is how it begins
  } cases[] = {
      {"host:port",
       Line("local.test", Address(server.port), {"COUNTMSG=0"}),
       {},
       0,
       ""},
      {"host:port, TLS",
       Line("local.test", Address(server.tlsPort),
            {"COUNTMSG=0", "TLS", "CAFILE=" + server.caFile}),
       {},
       0,
       ""},
      {"NNTPSERVER",
       {OutputPath(), "local.test", "COUNTMSG=0"},
       {{"NNTPSERVER", Address(server.port)}},
       0,
       ""},
      {"host:port against PORTNR",
       Line("local.test", Address(server.port), {"PORTNR=" + secure}),
       {},
       2,
       "ngfetch: NEWSSERVER=" + Address(server.port) +
           " names another port than PORTNR=" + secure +
           "\nngfetch: try 'ngfetch --help'\n"},
      {"TLS on the plain port",
       Line("local.test", Address(server.port),
            {"COUNTMSG=0", "TLS", "CAFILE=" + server.caFile}),
       {},
       1,
       "ngfetch: " + server.host + " port " + plain +
           " does not speak TLS (try STARTTLS, or TLS on port 563)\n"},
      {"plain on the TLS port",
       Line("local.test", Address(server.tlsPort), {"COUNTMSG=0", "TIMEOUT=2"}),
       {},
       1,
       "ngfetch: no greeting from " + server.host + " port " + secure +
           " within 2 s\n"},
      {"STARTTLS on the TLS port",
       Line("local.test", Address(server.tlsPort),
            {"COUNTMSG=0", "TIMEOUT=2", "STARTTLS"}),
       {},
       1,
       "ngfetch: no greeting from " + server.host + " port " + secure +
           " within 2 s\n"},
      {"unreadable CAFILE",
       Line("local.test", Address(server.tlsPort),
            {"TLS", "CAFILE=" + dir.File("none.pem")}),
       {},
       1,
       "ngfetch: cannot read the CA file " + dir.File("none.pem") +
           ": No such file or directory\n"},
      {"private group without login",
       Line("local.private", Address(server.port), {"COUNTMSG=0"}),
       {},
       1,
       "ngfetch: group local.private: 480 ",
       true},
      {"user name without password",
       Line("local.private", Address(server.port),
            {"COUNTMSG=0", "USERNAME=" + server.user}),
       {{"NETRC", dir.File("no-netrc")}},
       1,
       "ngfetch: login refused: ",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.environment = c.environment;
    RunResult result = Run(c.line, options);
    EXPECT_EQ(result.status, c.status);
    if (c.prefixOnly) {
      EXPECT_TRUE(result.standardError.starts_with(c.said))
          << Escaped(result.standardError);
    } else {
      EXPECT_EQ(result.standardError, c.said);
    }
  }
}

// The hints come at the end of INN's own reply.
TEST_F(InnGuidanceTest, LoginHintsFollowTheServersReply) {
  RunOptions options;
  options.environment = {{"NETRC", dir.File("no-netrc")}};
  RunResult group = Run(Line("local.private", Address(server.port), {}));
  EXPECT_TRUE(group.standardError.ends_with(std::string(LoginHint) + "\n"))
      << Escaped(group.standardError);
  RunResult login =
      Run(Line("local.test", Address(server.port), {"USERNAME=" + server.user}),
          options);
  EXPECT_EQ(login.status, 1);
  EXPECT_TRUE(login.standardError.ends_with(" (no password was given)\n"))
      << Escaped(login.standardError);
}

// A count past the group's is the whole group, from its first article; an
// empty group leaves an empty output. Neither writes an empty block.
TEST_F(InnGuidanceTest, CountsPastTheGroupWriteNoEmptyBlock) {
  InnServer::GroupState state = server.Group("local.test");
  ASSERT_GT(state.count, 0u);
  RunResult whole =
      Run(Line("local.test", Address(server.port),
               {"COUNTMSG=" + std::to_string(state.count + 100)}));
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(whole.log, "CLOSE\nKONIEC\n");
  ASSERT_TRUE(whole.output.has_value());
  EXPECT_FALSE(whole.output->starts_with("\r\n.\r\n"));
  std::string first = server.Stored(state.tokens.begin()->second, false);
  EXPECT_TRUE(whole.output->starts_with(first));

  WriteFileBytes(LogPath(), "");
  RunResult empty =
      Run(Line("local.empty", Address(server.port), {"COUNTMSG=5"}));
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.log, "Lats = 0\nCLOSE\nKONIEC\n");
  EXPECT_EQ(empty.output, "");
}

}  // namespace
