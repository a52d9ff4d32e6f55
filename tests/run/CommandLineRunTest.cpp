#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/ArgumentTemplate.h"
#include "tests/support/RunFixture.h"
#include "tests/support/ScriptedServer.h"

namespace {

constexpr char Kept[] = "output of an earlier run\r\n";
constexpr char Block[] = "Subject: s\r\n\r\nbody\r\n.\r\n";

Steps OneArticle() {
  return {Reply("200 ok\r\n"), Reply("211 1 1 1 g\r\n"),
          Reply(std::string("220 1 <1@x>\r\n") + Block)};
}

class CommandLineRunTest : public RunFixture {
 protected:
  // The line with its placeholders filled in: "%port" is PORTNR= with the
  // server's port, "%bigport" the same plus 65536, and "%out" and "%dir"
  // within an item are the output path and the test's directory.
  std::vector<std::string> Expand(const std::vector<std::string>& line,
                                  int port) const {
    std::vector<std::string> expanded;
    for (std::string item : line) {
      if (item == "%port") item = "PORTNR=" + std::to_string(port);
      if (item == "%bigport") item = "PORTNR=" + std::to_string(port + 65536);
      for (auto [mark, value] :
           {std::pair<std::string, std::string>{"%out", OutputPath()},
            {"%dir", dir.Path()}}) {
        for (size_t at; (at = item.find(mark)) != std::string::npos;)
          item.replace(at, mark.size(), value);
      }
      expanded.push_back(item);
    }
    return expanded;
  }

  struct Outcome {
    std::string standardOutput;
    std::string standardError;
    int status;
    std::string log;
    std::string commands;  // what the server received
    int connections;
    std::optional<std::string> output;  // null: left as it was
  };

  // Runs `line` against a server playing `script` and compares everything
  // the run leaves, down to the names in the test's directory.
  void Expect(const std::vector<std::string>& line, const Steps& script,
              const std::string& input, const Outcome& expected) {
    WriteFileBytes(OutputPath(), Kept);
    WriteFileBytes(LogPath(), "");
    std::set<std::string> before = Names();
    ScriptedServer server(script);
    RunResult result = Run(Expand(line, server.Port()), input);
    EXPECT_EQ(server.Connections(), expected.connections);
    EXPECT_EQ(server.Received(), expected.commands);
    EXPECT_EQ(result.standardOutput, expected.standardOutput)
        << Escaped(result.standardOutput);
    if (expected.status != 1) {
      EXPECT_EQ(result.standardError, expected.standardError);
    } else {
      EXPECT_TRUE(result.standardError.starts_with("ngfetch: ") &&
                  result.standardError.ends_with("\n") &&
                  std::count(result.standardError.begin(),
                             result.standardError.end(), '\n') == 1)
          << Escaped(result.standardError);
    }
    EXPECT_EQ(result.status, expected.status);
    EXPECT_EQ(result.log, expected.log) << Escaped(result.log);
    EXPECT_EQ(result.output, expected.output.value_or(Kept));
    EXPECT_EQ(Names(), before);
  }

  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
};

// A refused line says why and touches neither the network nor any file but
// the log.
TEST_F(CommandLineRunTest, RefusedLinesSayWhyAndTouchNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> line;
    const char* why;
    std::string input = "";  // the line typed after "?"
  } cases[] = {
      {"nothing at all", {}, "required argument missing"},
      {"no server", {"%out", "g"}, "required argument missing"},
      {"empty port", {"%out", "g", "127.0.0.1", "PORTNR="}, "bad number"},
      {"empty count",
       {"%out", "g", "127.0.0.1", "%port", "COUNTMSG="},
       "bad number"},
      {"empty pipeline depth",
       {"%out", "g", "127.0.0.1", "%port", "PIPELINE="},
       "bad number"},
      {"keyword without its value",
       {"%out", "g", "127.0.0.1", "%port", "COUNTMSG"},
       "value after keyword missing"},
      {"port of 2^32",
       {"%out", "g", "127.0.0.1", "PORTNR=4294967296"},
       "bad number"},
      {"port above the largest number",
       {"%out", "g", "127.0.0.1", "PORTNR=2147483648"},
       "bad number"},
      {"count below the smallest number",
       {"%out", "g", "127.0.0.1", "%port", "COUNTMSG=-2147483649"},
       "bad number"},
      {"count with letters",
       {"%out", "g", "127.0.0.1", "%port", "COUNTMSG=12abc"},
       "bad number"},
      {"hexadecimal port",
       {"%out", "g", "127.0.0.1", "PORTNR=0x77"},
       "bad number"},
      {"timeout out of range",
       {"%out", "g", "127.0.0.1", "%port", "TIMEOUT=99999999999"},
       "bad number"},
      // A port outside 1..65535 once wrapped silently to another port.
      {"port 0",
       {"%out", "g", "127.0.0.1", "PORTNR=0"},
       "PORTNR must be from 1 to 65535"},
      {"port above 65535",
       {"%out", "g", "127.0.0.1", "%bigport"},
       "PORTNR must be from 1 to 65535"},
      {"negative port",
       {"%out", "g", "127.0.0.1", "PORTNR=-119"},
       "PORTNR must be from 1 to 65535"},
      // A trust file without TLS once fetched in plain text without a word.
      {"CAFILE without TLS",
       {"%out", "g", "127.0.0.1", "%port", "CAFILE=%dir/ca.pem"},
       "CAFILE needs TLS or STARTTLS"},
      {"TLS and STARTTLS",
       {"%out", "g", "127.0.0.1", "%port", "TLS", "STARTTLS"},
       "TLS and STARTTLS do not go together"},
      // Forms and outputs that do not go together.
      {"an unknown form",
       {"%out", "g", "127.0.0.1", "%port", "FORMAT=maildir"},
       "FORMAT must be wire, mbox or files"},
      {"APPEND to a spool directory",
       {"%out", "g", "127.0.0.1", "%port", "FORMAT=files", "APPEND"},
       "APPEND does not go with FORMAT=files"},
      {"a spool directory on standard output",
       {"-", "g", "127.0.0.1", "%port", "FORMAT=files"},
       "FORMAT=files needs a directory, not -"},
      {"APPEND to standard output",
       {"-", "g", "127.0.0.1", "%port", "APPEND"},
       "APPEND needs a file, not -"},
      // A negative bound once meant waiting forever, or no bound at all.
      {"negative timeout",
       {"%out", "g", "127.0.0.1", "%port", "TIMEOUT=-1"},
       "TIMEOUT must not be negative"},
      {"negative article size",
       {"%out", "g", "127.0.0.1", "%port", "MAXSIZE=-1"},
       "MAXSIZE must not be negative"},
      {"unknown keyword",
       {"%out", "g", "127.0.0.1", "%port", "FOO=1"},
       "wrong number of arguments"},
      {"unknown switch",
       {"%out", "g", "127.0.0.1", "%port", "VERBOSE"},
       "wrong number of arguments"},
      {"keyword twice",
       {"%out", "g", "127.0.0.1", "%port", "COUNTMSG=1", "COUNTMSG=2"},
       "wrong number of arguments"},
      {"switch with a value",
       {"%out", "g", "127.0.0.1", "%port", "ONLYHEADERS=1"},
       "wrong number of arguments"},
      {"a fourth positional item",
       {"%out", "g", "127.0.0.1", "%port", "more"},
       "wrong number of arguments"},
      {"an empty line after ?", {"?"}, "required argument missing", "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string prompt =
        c.input.empty() ? "" : std::string(ArgumentTemplate) + ": ";
    Expect(c.line, OneArticle(), c.input,
           {prompt + c.why + "\nups!\n", "ngfetch: try 'ngfetch --help'\n", 2,
            "KONIEC\n", "", 0, std::nullopt});
  }
}

// A line the parser takes but whose values cannot work fails where a value
// is used, with its own log line, and nothing unsafe goes on the wire. The
// output paths that even root cannot open are a directory and a new file in
// /proc.
TEST_F(CommandLineRunTest, TakenLinesFailWhereTheirValuesAreUsed) {
  const std::string longGroup(600, 'g');
  const Steps groupRefused = {Reply("200 ok\r\n"),
                              Reply("411 no such group\r\n")};
  const std::string noGroup = "411 no such group\r\n\nCLOSE\nKONIEC\n";
  const std::string noOutput = "fail open output\nCLOSE\nKONIEC\n";
  const std::string notSent = "fail GROUP\nCLOSE\nKONIEC\n";
  struct Case {
    const char* name;
    std::vector<std::string> line;
    int status;
    std::string log;
    std::string commands;
    int connections;
    std::optional<std::string> output;  // null: left as it was
    Steps script = OneArticle();
  } cases[] = {
      // Refused before they are sent.
      {"group with CR LF",
       {"%out", "g\r\nQUIT", "127.0.0.1", "%port"},
       1,
       notSent,
       "QUIT\r\n",
       1,
       {}},
      {"group with a lone LF",
       {"%out", "g\nQUIT", "127.0.0.1", "%port"},
       1,
       notSent,
       "QUIT\r\n",
       1,
       {}},
      {"group longer than a command may be",
       {"%out", longGroup, "127.0.0.1", "%port"},
       1,
       notSent,
       "QUIT\r\n",
       1,
       {}},
      {"user name with CR LF",
       {"%out", "g", "127.0.0.1", "%port", "USERNAME=ann\r\nQUIT"},
       1,
       "fail send username\nblad przy logowaniu\nCLOSE\nKONIEC\n",
       "QUIT\r\n",
       1,
       {}},
      {"password with CR LF",
       {"%out", "g", "127.0.0.1", "%port", "USERNAME=ann",
        "PASSWORD=pw\r\nQUIT"},
       1,
       "fail send password\nblad przy logowaniu\nCLOSE\nKONIEC\n",
       "AUTHINFO USER ann\r\nQUIT\r\n",
       1,
       {},
       {Reply("200 ok\r\n"), Reply("381 more\r\n")}},
      // Sent as given; the server's refusal is the error.
      {"group with blanks",
       {"%out", "local test", "127.0.0.1", "%port"},
       1,
       noGroup,
       "GROUP local test\r\nQUIT\r\n",
       1,
       {},
       groupRefused},
      {"empty group",
       {"%out", "NEWSGROUP=", "127.0.0.1", "%port"},
       1,
       noGroup,
       "GROUP \r\nQUIT\r\n",
       1,
       {},
       groupRefused},
      {"empty user name",
       {"%out", "g", "127.0.0.1", "%port", "USERNAME="},
       1,
       "501 syntax error\nblad przy logowaniu\nCLOSE\nKONIEC\n",
       "AUTHINFO USER \r\nQUIT\r\n",
       1,
       {},
       {Reply("200 ok\r\n"), Reply("501 syntax error\r\n")}},
      // No connection to be had.
      {"empty server name",
       {"%out", "g", "NEWSSERVER=", "%port"},
       1,
       std::string("fail gethostbyname\n") + Connected + "KONIEC\n",
       "",
       0,
       {}},
      // No output file to be had: the group has been selected by then.
      {"empty output path",
       {"OUTPUTFILE=", "g", "127.0.0.1", "%port"},
       1,
       noOutput,
       "GROUP g\r\nQUIT\r\n",
       1,
       {}},
      {"output in a missing directory",
       {"%dir/missing/out.txt", "g", "127.0.0.1", "%port"},
       1,
       noOutput,
       "GROUP g\r\nQUIT\r\n",
       1,
       {}},
      {"output path is a directory",
       {"%dir/adir", "g", "127.0.0.1", "%port"},
       1,
       noOutput,
       "GROUP g\r\nQUIT\r\n",
       1,
       {}},
      {"output file in /proc",
       {"/proc/ngfetch-out.txt", "g", "127.0.0.1", "%port"},
       1,
       noOutput,
       "GROUP g\r\nQUIT\r\n",
       1,
       {}},
      // Numbers the parser takes and the run bends into range.
      {"pipeline depth above its range",
       {"%out", "g", "127.0.0.1", "%port", "PIPELINE=99999"},
       0,
       "CLOSE\nKONIEC\n",
       "GROUP g\r\nARTICLE 1\r\nQUIT\r\n",
       1,
       Block},
      {"negative pipeline depth",
       {"%out", "g", "127.0.0.1", "%port", "PIPELINE=-5"},
       0,
       "CLOSE\nKONIEC\n",
       "GROUP g\r\nARTICLE 1\r\nQUIT\r\n",
       1,
       Block},
  };
  ASSERT_EQ(mkdir(dir.File("adir").c_str(), 0755), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Expect(c.line, c.script, "",
           {"", "", c.status, c.log, c.commands, c.connections, c.output});
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("adir")));
  }
}

}  // namespace
