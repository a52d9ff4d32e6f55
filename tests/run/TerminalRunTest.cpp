#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/ArgumentTemplate.h"
#include "cli/Usage.h"
#include "tests/support/RunFixture.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestCertificates.h"

namespace {

using namespace std::string_literals;

constexpr char Block[] = "Subject: s\r\n\r\nbody\r\n.\r\n";

ScriptedServer::Step ArticleReply(int n) {
  std::string number = std::to_string(n);
  return Reply("220 " + number + " <" + number + "@x>\r\n" + Block);
}

Steps Group(int count) {
  std::string n = std::to_string(count);
  Steps script = {Reply("200 ok\r\n"),
                  Reply("211 " + n + " 1 " + n + " g\r\n")};
  for (int i = 1; i <= count; ++i) script.push_back(ArticleReply(i));
  return script;
}

// The keywords of the template, each without its modifiers.
std::vector<std::string> Keywords() {
  std::vector<std::string> keywords;
  std::string_view entries = ArgumentTemplate;
  while (!entries.empty()) {
    std::string_view entry = entries.substr(0, entries.find(','));
    entries.remove_prefix(std::min(entries.size(), entry.size() + 1));
    keywords.emplace_back(entry.substr(0, entry.find_first_of("=/")));
  }
  return keywords;
}

using TerminalRunTest = RunFixture;

// Asking for help or the version is answered on standard output, wherever
// the switch stands, with no network, no log and no output file; a lone
// "?" still prompts for the line.
TEST_F(TerminalRunTest, HelpAndVersionAnswerWithoutARun) {
  const std::string version = "ngfetch "s + NGFETCH_VERSION + "\n";
  struct Case {
    const char* name;
    std::vector<std::string> line;
    std::string output;
  } cases[] = {
      {"--help", {"--help"}, HelpText()},
      {"-h", {"-h"}, HelpText()},
      {"--help amid a whole line",
       {"out.txt", "--help", "g", "host"},
       HelpText()},
      {"--version", {"--version"}, version},
      {"-V", {"-V", "out.txt"}, version},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult result = Run(c.line);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standardOutput, c.output);
    EXPECT_EQ(result.standardError, "");
    EXPECT_FALSE(ReadFileBytes(LogPath()).has_value());
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.txt")));
  }
  // Every keyword has its line in the help.
  for (const std::string& keyword : Keywords()) {
    EXPECT_NE(HelpText().find("\n  " + keyword), std::string::npos) << keyword;
  }
  RunResult prompted = Run({"?"}, "\n");
  EXPECT_EQ(prompted.status, 2);
  EXPECT_TRUE(prompted.standardOutput.starts_with(ArgumentTemplate + ": "s));
}

// Under cron only what a job prints reaches anyone: every failed run says,
// in one line, what failed and why, naming what it concerns; a good run
// says nothing; the password is never said.
TEST_F(TerminalRunTest, FailuresSayWhyInOneLine) {
  const std::string password = "s3cret-pw";
  const std::string missing = dir.File("missing/out.txt");
  struct Case {
    const char* name;
    Steps script;
    std::vector<std::string> extra;
    std::string said;         // %p stands for the server's port
    std::string output = "";  // the output path, when not the usual
    std::string input = "";
    ScriptedServer::Options options = {};
  } cases[] = {
      {"a good run", Group(1), {"COUNTMSG=0"}, ""},
      {"a greeting that refuses",
       {Reply("502 no readers\r\n")},
       {},
       "127.0.0.1 port %p refuses the session: 502 no readers"},
      {"a login refused, echoing the password",
       {Reply("200 ok\r\n"), Reply("381 more\r\n"),
        Reply("481 " + password + " is not it\r\n")},
       {"USERNAME=ann", "PASSWORD=" + password},
       "login refused: 481 **** is not it"},
      {"a missing group",
       {Reply("200 ok\r\n"), Reply("411 No such group\r\n")},
       {},
       "group g: 411 No such group"},
      {"an output file that cannot be written",
       Group(1),
       {},
       "cannot write " + missing + ": No such file or directory",
       missing},
      {"a full disk",
       Group(1),
       {},
       "cannot write /dev/full: No space left on device",
       "/dev/full"},
      {"a connection lost",
       {Reply("200 ok\r\n"), Reply("211 3 1 3 g\r\n"), ArticleReply(1)},
       {"COUNTMSG=2"},
       "connection to 127.0.0.1 port %p lost in the reply to ARTICLE 2 after 1 "
       "of 3 articles"},
      {"a reply out of step",
       {Reply("200 ok\r\n"), Reply("211 3 1 3 g\r\n"), ArticleReply(1),
        Reply("stray line\r\n")},
       {"COUNTMSG=2"},
       "127.0.0.1 port %p sent a reply out of step to ARTICLE 2 after 1 of 3 "
       "articles: stray line"},
      {"no reply in time",
       {Reply("200 ok\r\n"), Reply("211 1 1 1 g\r\n")},
       {"TIMEOUT=1"},
       "no reply to ARTICLE 1 from 127.0.0.1 port %p within 1 s after 0 of 1 "
       "articles",
       "",
       "",
       {.silentAtEnd = true}},
      // The exchanges before GROUP name themselves.
      {"no reply to CAPABILITIES in time",
       {Reply("200 ok\r\n")},
       {"COMPRESS", "TIMEOUT=1"},
       "no reply to CAPABILITIES from 127.0.0.1 port %p within 1 s",
       "",
       "",
       {.silentAtEnd = true}},
      {"no reply to COMPRESS in time",
       {Reply("200 ok\r\n"),
        Reply("101 list\r\nVERSION 2\r\nCOMPRESS DEFLATE\r\n.\r\n")},
       {"COMPRESS", "TIMEOUT=1"},
       "no reply to COMPRESS from 127.0.0.1 port %p within 1 s",
       "",
       "",
       {.silentAtEnd = true}},
      {"no reply to CAPABILITIES before STARTTLS in time",
       {Reply("200 ok\r\n")},
       {"STARTTLS", "TIMEOUT=1"},
       "no reply to CAPABILITIES from 127.0.0.1 port %p within 1 s",
       "",
       "",
       {.silentAtEnd = true}},
      // The range of every 64-bit number holds one more than the largest.
      {"a connection lost in a range of 2^64 numbers",
       {Reply("200 ok\r\n"),
        Reply("211 18446744073709551615 0 18446744073709551615 g\r\n"),
        ArticleReply(1)},
       {"COUNTMSG=-1"},
       "connection to 127.0.0.1 port %p lost in the reply to ARTICLE 2 after 2 "
       "of 18446744073709551616 articles"},
      {"a broken header",
       {Reply("200 ok\r\n"), Reply("211 1 1 1 g\r\n"),
        Reply("220 1 <1@x>\r\nno colon here\r\nX: y\r\n\r\n.\r\n")},
       {},
       "article 1: broken header"},
      {"an article too large",
       Group(1),
       {"MAXSIZE=10"},
       "article 1 is larger than MAXSIZE (10 bytes)"},
      {"no password on standard input",
       Group(1),
       {"USERNAME=ann", "PASSWORD=-"},
       "PASSWORD=- but standard input holds no password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.script, c.options);
    RunOptions run;
    run.input = c.input;
    run.bound = std::chrono::seconds(30);
    RunResult result =
        Run(LineFor(server.Port(), c.extra, {.output = c.output}), run);
    std::string said = c.said;
    if (size_t at = said.find("%p"); at != std::string::npos) {
      said.replace(at, 2, std::to_string(server.Port()));
    }
    EXPECT_EQ(result.status, said.empty() ? 0 : 1);
    EXPECT_EQ(result.standardError,
              said.empty() ? "" : "ngfetch: " + said + "\n");
    EXPECT_EQ(result.standardError.find(password), std::string::npos);
  }
}

// The server's address is checked whether or not a certificate is
// trusted: the account says which check failed.
TEST_F(TerminalRunTest, ConnectFailuresNameTheServer) {
  TestAuthority authority(dir.Path(), "test");
  TestAuthority stranger(dir.Path(), "stranger");
  TestAuthority::Issued foreign = stranger.Issue("foreign", {"127.0.0.1"});
  ScriptedServer::Options tls;
  tls.tlsCertificate = foreign.certificateFile;
  tls.tlsKey = foreign.keyFile;
  ScriptedServer secure(Group(1), tls);
  int closed = ClosedPort();
  struct Case {
    const char* name;
    std::vector<std::string> line;
    std::string said;
  } cases[] = {
      {"nobody listens", LineFor(closed),
       "cannot connect to 127.0.0.1 port " + std::to_string(closed) +
           ": Connection refused"},
      {"an empty server name", LineFor(closed, {}, {.host = ""}),
       "an empty server name does not resolve"},
      {"a certificate from an unknown issuer",
       LineFor(secure.Port(), {"TLS", "CAFILE=" + authority.CertificateFile()}),
       "TLS with 127.0.0.1: unable to get local issuer certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult result = Run(c.line);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.standardError, "ngfetch: " + c.said + "\n");
  }
}

// On a terminal a progress line is redrawn in place and ends with a line
// end; QUIET turns it off; a failure's line comes on a line of its own.
TEST_F(TerminalRunTest, ProgressLineOnATerminal) {
  struct Case {
    const char* name;
    Steps script;
    std::vector<std::string> extra;
    std::string count;  // the last state drawn; empty: no progress line
    std::string failure;
    std::string group = "g";
  } cases[] = {
      {"a good run", Group(30), {"COUNTMSG=29"}, "30/30", ""},
      // A name longer than any fixed line is shown whole.
      {"a long group name",
       Group(1),
       {"COUNTMSG=0"},
       "1/1",
       "",
       std::string(300, 'n')},
      {"QUIET", Group(30), {"COUNTMSG=29", "QUIET"}, "", ""},
      {"a run that breaks",
       {Reply("200 ok\r\n"), Reply("211 3 1 3 g\r\n"), ArticleReply(1),
        ArticleReply(2)},
       {"COUNTMSG=2"},
       "2/3",
       "ngfetch: connection to 127.0.0.1 port %p lost in the reply to "
       "ARTICLE 3 after 2 of 3 articles\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.script);
    RunOptions run;
    run.errorsToTerminal = true;
    RunResult result =
        Run(LineFor(server.Port(), c.extra, {.group = c.group}), run);
    std::string failure = c.failure;
    if (size_t at = failure.find("%p"); at != std::string::npos) {
      failure.replace(at, 2, std::to_string(server.Port()));
    }
    const std::string& said = result.standardError;
    if (c.count.empty()) {
      EXPECT_EQ(said, "");
      continue;
    }
    // The terminal turns each line end into CR LF.
    const std::string drawn = "\r" + c.group + ": ";
    size_t last = said.rfind(drawn);
    ASSERT_NE(last, std::string::npos) << Escaped(said);
    EXPECT_TRUE(said.substr(last).starts_with(drawn + c.count + " articles, "))
        << Escaped(said);
    EXPECT_TRUE(said.ends_with("\x1b[K\r\n" + failure)) << Escaped(said);
  }
}

// The log goes where it is asked, and where the user can write it.
TEST_F(TerminalRunTest, LogGoesWhereItCanBeWritten) {
  {
    SCOPED_TRACE("LOG=file");
    ScriptedServer server(Group(1));
    RunResult result = Run(
        LineFor(server.Port(), {"COUNTMSG=0", "LOG=" + dir.File("my.log")}));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(ReadFileBytes(dir.File("my.log")), "CLOSE\nKONIEC\n");
    EXPECT_FALSE(ReadFileBytes(LogPath()).has_value());
  }
  {
    SCOPED_TRACE("LOG= turns it off");
    ScriptedServer server(Group(1));
    RunResult result = Run(LineFor(server.Port(), {"COUNTMSG=0", "LOG="}));
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(ReadFileBytes(LogPath()).has_value());
  }
}

// A program installed where its user cannot write still keeps its log:
// in the user's state directory, which it makes private.
TEST_F(TerminalRunTest, LogFallsBackToTheStateDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user 'nobody' here";
  // The program's directory stays the test's, readable but not writable.
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  const std::string home = dir.File("home");
  const std::string work = dir.File("work");
  for (const std::string& made : {home, work}) {
    ASSERT_EQ(mkdir(made.c_str(), 0700), 0);
    ASSERT_EQ(chown(made.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  struct Case {
    const char* name;
    std::string stateHome;  // empty: unset
    std::string log;
  } cases[] = {
      {"under HOME", "", home + "/.local/state/ngfetch/error.log"},
      {"under XDG_STATE_HOME", home + "/state",
       home + "/state/ngfetch/error.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(Group(1));
    RunOptions run;
    run.asUser = nobody->pw_uid;
    run.asGroup = nobody->pw_gid;
    run.environment = {{"HOME", home}, {"XDG_STATE_HOME", c.stateHome}};
    RunResult result = Run(
        LineFor(server.Port(), {"COUNTMSG=0"}, {.output = work + "/out.txt"}),
        run);
    EXPECT_EQ(result.status, 0) << result.standardError;
    EXPECT_EQ(ReadFileBytes(c.log), "CLOSE\nKONIEC\n");
    EXPECT_FALSE(ReadFileBytes(LogPath()).has_value());
    struct stat info {};
    ASSERT_EQ(stat(c.log.substr(0, c.log.rfind('/')).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, nobody->pw_uid);
  }
}

}  // namespace
