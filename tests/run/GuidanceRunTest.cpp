#include <string>
#include <vector>

#include "tests/support/RunFixture.h"
#include "tests/support/ScriptedServer.h"

namespace {

constexpr char ArticleData[] = "Subject: s\r\n\r\nbody\r\n.\r\n";
constexpr char LoginHint[] =
    " (the server asks for a login: give USERNAME, and PASSWORD or a netrc "
    "entry)";

Steps OneArticle() {
  return {Reply("200 ok\r\n"), Reply("211 1 1 1 g\r\n"),
          Reply(std::string("220 1 <1@x>\r\n") + ArticleData)};
}

std::string Port(const ScriptedServer& server) {
  return std::to_string(server.Port());
}

// What the run was told and how it answers: the server's port inside
// NEWSSERVER, NNTPSERVER for a line without a server, and the hints a
// failing run gives.
class GuidanceRunTest : public RunFixture {
 protected:
  // The output, the group and `server`, then `extra`: no PORTNR.
  std::vector<std::string> LineWith(const std::string& server,
                                    std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), {OutputPath(), "g", server});
    return extra;
  }
};

// A server named as suck or slrnpull take it, "host:port", reaches that
// port; a bare IPv6 address keeps its colons.
TEST_F(GuidanceRunTest, NewsServerCarriesItsPort) {
  ScriptedServer v4(OneArticle());
  ScriptedServer::Options v6Options;
  v6Options.ipv6 = true;
  v6Options.sessions = 4;
  ScriptedServer v6(Steps(OneArticle()), v6Options);
  struct Case {
    const char* name;
    std::vector<std::string> line;
  } cases[] = {
      {"host:port", LineWith("127.0.0.1:" + Port(v4), {"COUNTMSG=0"})},
      {"[v6]:port", LineWith("[::1]:" + Port(v6), {"COUNTMSG=0"})},
      {"[v6] and PORTNR",
       LineWith("[::1]", {"PORTNR=" + Port(v6), "COUNTMSG=0"})},
      {"bare v6 and PORTNR",
       LineWith("::1", {"PORTNR=" + Port(v6), "COUNTMSG=0"})},
      {"the same port twice",
       LineWith("[::1]:" + Port(v6), {"PORTNR=" + Port(v6), "COUNTMSG=0"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(LogPath(), "");
    RunResult result = Run(c.line);
    EXPECT_EQ(result.status, 0) << result.standardError;
    EXPECT_EQ(result.output, ArticleData);
    EXPECT_EQ(result.log, Closed);
    EXPECT_EQ(result.standardError, "");
  }
  EXPECT_EQ(v4.Received(), "GROUP g\r\nARTICLE 1\r\nQUIT\r\n");
}

// A port in NEWSSERVER that PORTNR contradicts, or one that is no port,
// refuses the line before anything is sent.
TEST_F(GuidanceRunTest, PortInNewsServerThatDoesNotFitRefusesTheLine) {
  struct Case {
    const char* name;
    std::vector<std::string> line;
    const char* reason;  // on standard output
    const char* said;    // on standard error
  } cases[] = {
      {"PORTNR differs", LineWith("127.0.0.1:1119", {"PORTNR=0119"}),
       "NEWSSERVER and PORTNR name different ports",
       "NEWSSERVER=127.0.0.1:1119 names another port than PORTNR=0119"},
      {"no number", LineWith("news.example:nntp"),
       "NEWSSERVER must be host, host:port, [address] or [address]:port",
       "NEWSSERVER=news.example:nntp: must be host, host:port, [address] or "
       "[address]:port"},
      {"past 65535", LineWith("[::1]:70000"),
       "NEWSSERVER must be host, host:port, [address] or [address]:port",
       "NEWSSERVER=[::1]:70000: must be host, host:port, [address] or "
       "[address]:port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult result = Run(c.line);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.standardOutput, std::string(c.reason) + "\nups!\n");
    EXPECT_EQ(result.standardError, "ngfetch: " + std::string(c.said) +
                                        "\nngfetch: try 'ngfetch --help'\n");
  }
}

// Without a server on the line, NNTPSERVER names it, as it does for every
// newsreader; without either, NEWSSERVER is still missing.
TEST_F(GuidanceRunTest, NntpServerNamesTheServerTheLineLeavesOut) {
  ScriptedServer server(OneArticle());
  RunOptions options;
  options.environment = {{"NNTPSERVER", "127.0.0.1:" + Port(server)}};
  RunResult result = Run({OutputPath(), "g", "COUNTMSG=0"}, options);
  EXPECT_EQ(result.status, 0) << result.standardError;
  EXPECT_EQ(result.output, ArticleData);
  EXPECT_EQ(server.Received(), "GROUP g\r\nARTICLE 1\r\nQUIT\r\n");

  options.environment = {{"NNTPSERVER", ""}};
  result = Run({OutputPath(), "g", "COUNTMSG=0"}, options);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.standardOutput, "required argument missing\nups!\n");
  EXPECT_EQ(result.standardError,
            "ngfetch: NEWSSERVER is missing\n"
            "ngfetch: try 'ngfetch --help'\n");

  // More than the server missing: the variable does not stand in.
  options.environment = {{"NNTPSERVER", "127.0.0.1"}};
  result = Run({"COUNTMSG=0"}, options);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.standardError,
            "ngfetch: OUTPUTFILE, NEWSGROUP and NEWSSERVER are missing\n"
            "ngfetch: try 'ngfetch --help'\n");
}

// A CA file that cannot be read ends the run before it connects.
TEST_F(GuidanceRunTest, UnreadableCaFileFailsBeforeConnecting) {
  struct Case {
    const char* name;
    std::string path;
    const char* reason;
  } cases[] = {
      {"missing", dir.File("missing.pem"), "No such file or directory"},
      {"a directory", dir.Path(), "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(LogPath(), "");
    ScriptedServer server(OneArticle());
    RunResult result = Run(LineFor(server.Port(), {"TLS", "CAFILE=" + c.path}));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.standardError, "ngfetch: cannot read the CA file " +
                                        c.path + ": " + c.reason + "\n");
    EXPECT_EQ(result.log, "fail cafile\nKONIEC\n");
    EXPECT_EQ(server.Connections(), 0);
  }
}

// TLS against a port that greets in plain NNTP says so, instead of the TLS
// library's "wrong version number".
TEST_F(GuidanceRunTest, TlsAgainstAPlainPortSaysItDoesNotSpeakTls) {
  ScriptedServer server(OneArticle());
  RunResult result = Run(LineFor(server.Port(), {"TLS", "COUNTMSG=0"}));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.standardError,
            "ngfetch: 127.0.0.1 port " + Port(server) +
                " does not speak TLS (try STARTTLS, or TLS on port 563)\n");
  EXPECT_EQ(result.log,
            "fail tls\nthe server answers in plain text, not "
            "TLS\n" +
                Connected + "KONIEC\n");
  // Only the TLS greeting went out: not a command.
  EXPECT_EQ(server.Received().find("GROUP"), std::string::npos);
}

// A 480 to a session that sent no login points at USERNAME; a login
// without a password that is refused says none was given.
TEST_F(GuidanceRunTest, LoginRefusalsSayWhatIsMissing) {
  struct Case {
    const char* name;
    Steps script;
    std::vector<std::string> extra;
    int status;
    std::string said;
  } cases[] = {
      {"480 to GROUP",
       {Reply("200 ok\r\n"), Reply("480 Read access denied\r\n")},
       {},
       1,
       "group g: 480 Read access denied" + std::string(LoginHint)},
      {"480 to GROUP after a login",
       {Reply("200 ok\r\n"), Reply("281 ok\r\n"),
        Reply("480 Read access denied\r\n")},
       {"USERNAME=ann", "PASSWORD=pw"},
       1,
       "group g: 480 Read access denied"},
      {"480 to ARTICLE",
       {Reply("200 ok\r\n"), Reply("211 2 1 2 g\r\n"),
        Reply("480 Log in first\r\n"), Reply("480 Log in first\r\n")},
       {"COUNTMSG=1"},
       0,
       "article 1: 480 Log in first" + std::string(LoginHint)},
      {"no password",
       {Reply("200 ok\r\n"), Reply("381 more\r\n"), Reply("481 no\r\n")},
       {"USERNAME=ann"},
       1,
       "login refused: 481 no (no password was given)"},
      {"a wrong password",
       {Reply("200 ok\r\n"), Reply("381 more\r\n"), Reply("481 no\r\n")},
       {"USERNAME=ann", "PASSWORD=pw"},
       1,
       "login refused: 481 no"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.script);
    RunOptions options;
    options.environment = {{"NETRC", dir.File("no-netrc")}};
    RunResult result = Run(LineFor(server.Port(), c.extra), options);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.standardError, "ngfetch: " + c.said + "\n");
  }
}

// A LOG that cannot be opened is said once; the run goes on as it would.
TEST_F(GuidanceRunTest, LogThatCannotBeOpenedIsSaidOnce) {
  ScriptedServer server(OneArticle());
  std::string log = dir.File("missing/run.log");
  RunResult result = Run(LineFor(server.Port(), {"COUNTMSG=0", "LOG=" + log}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, ArticleData);
  EXPECT_EQ(result.standardError, "ngfetch: cannot open the log " + log +
                                      ": No such file or directory\n");
}

// An empty group fetches nothing: a new output is left empty, one kept by
// APPEND or STATE is not touched.
TEST_F(GuidanceRunTest, EmptyGroupFetchesNothing) {
  const std::string earlier = "Subject: old\r\n\r\nold\r\n.\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    std::string output;
  } cases[] = {
      {"new output", {"COUNTMSG=5"}, ""},
      {"no COUNTMSG", {}, ""},
      {"APPEND", {"APPEND", "COUNTMSG=5"}, earlier},
      {"STATE", {"STATE=" + dir.File("state"), "COUNTMSG=5"}, earlier},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(OutputPath(), earlier);
    WriteFileBytes(LogPath(), "");
    ScriptedServer server({Reply("200 ok\r\n"), Reply("211 0 0 0 g\r\n")});
    RunResult result = Run(LineFor(server.Port(), c.extra));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.log, "Lats = 0\n" + Closed);
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(server.Received(), "GROUP g\r\nQUIT\r\n");
  }
}

}  // namespace
