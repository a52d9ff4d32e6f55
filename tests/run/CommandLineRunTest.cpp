#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/ArgumentTemplate.h"
#include "platform/Dos.h"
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
  // The line with its placeholders filled in, within an item: "%port" is
  // PORTNR= with the server's port, "%bigport" the same plus 65536, and
  // "%out" and "%dir" are the output path and the test's directory.
  std::vector<std::string> Expand(const std::vector<std::string>& line,
                                  int port) const {
    std::vector<std::string> expanded;
    for (std::string item : line) {
      for (auto [mark, value] :
           {std::pair<std::string, std::string>{"%out", OutputPath()},
            {"%dir", dir.Path()},
            {"%bigport", "PORTNR=" + std::to_string(port + 65536)},
            {"%port", "PORTNR=" + std::to_string(port)}}) {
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
      EXPECT_EQ(result.standardError,
                Expand({expected.standardError}, server.Port())[0])
          << Escaped(result.standardError);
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

// A refused line says why, names on standard error the item it refused,
// and touches neither the network nor any file but the log. "%bigport" in
// the named item stands for the port as on the line.
TEST_F(CommandLineRunTest, RefusedLinesSayWhyAndTouchNothing) {
  const std::string longLine(MaxArgumentLineLength + 1, 'x');
  struct Case {
    const char* name;
    std::vector<std::string> line;
    const char* why;
    std::string named;       // the line on standard error naming the item
    std::string input = "";  // the line typed after "?"
  } cases[] = {
      {"nothing at all",
       {},
       "required argument missing",
       "OUTPUTFILE, NEWSGROUP and NEWSSERVER are missing"},
      {"no group and no server",
       {"%out"},
       "required argument missing",
       "NEWSGROUP and NEWSSERVER are missing"},
      {"no server",
       {"%out", "g"},
       "required argument missing",
       "NEWSSERVER is missing"},
      {"empty port",
       {"%out", "g", "127.0.0.1", "PORTNR="},
       "bad number",
       "PORTNR needs a number, not \"\""},
      {"empty count",
       {"%out", "g", "127.0.0.1", "%port", "COUNTMSG="},
       "bad number",
       "COUNTMSG needs a number, not \"\""},
      {"empty pipeline depth",
       {"%out", "g", "127.0.0.1", "%port", "PIPELINE="},
       "bad number",
       "PIPELINE needs a number, not \"\""},
      {"keyword without its value",
       {"%out", "g", "127.0.0.1", "%port", "COUNTMSG"},
       "value after keyword missing",
       "COUNTMSG needs a value"},
      {"port of 2^32",
       {"%out", "g", "127.0.0.1", "PORTNR=4294967296"},
       "bad number",
       "PORTNR needs a number from -2147483648 to 2147483647, not "
       "\"4294967296\""},
      {"port above the largest number",
       {"%out", "g", "127.0.0.1", "PORTNR=2147483648"},
       "bad number",
       "PORTNR needs a number from -2147483648 to 2147483647, not "
       "\"2147483648\""},
      {"count below the smallest number",
       {"%out", "g", "127.0.0.1", "%port", "COUNTMSG=-2147483649"},
       "bad number",
       "COUNTMSG needs a number from -2147483648 to 2147483647, not "
       "\"-2147483649\""},
      {"count with letters",
       {"%out", "g", "127.0.0.1", "%port", "COUNTMSG=12abc"},
       "bad number",
       "COUNTMSG needs a number, not \"12abc\""},
      {"hexadecimal port",
       {"%out", "g", "127.0.0.1", "PORTNR=0x77"},
       "bad number",
       "PORTNR needs a number, not \"0x77\""},
      {"port with a letter in it",
       {"%out", "g", "127.0.0.1", "PORTNR=11x9"},
       "bad number",
       "PORTNR needs a number, not \"11x9\""},
      {"port by its other name",
       {"%out", "g", "127.0.0.1", "portnumber", "11x9"},
       "bad number",
       "PortNumber needs a number, not \"11x9\""},
      {"timeout in words",
       {"%out", "g", "127.0.0.1", "%port", "TIMEOUT=abc"},
       "bad number",
       "TIMEOUT needs a number, not \"abc\""},
      {"timeout out of range",
       {"%out", "g", "127.0.0.1", "%port", "TIMEOUT=99999999999"},
       "bad number",
       "TIMEOUT needs a number from -2147483648 to 2147483647, not "
       "\"99999999999\""},
      // What a terminal would take for its own commands is not repeated.
      {"control bytes in a number",
       {"%out", "g", "127.0.0.1", "%port", "COUNTMSG=1\x1b[2J\a"},
       "bad number",
       "COUNTMSG needs a number, not \"1?[2J?\""},
      // A port outside 1..65535 once wrapped silently to another port.
      {"port 0",
       {"%out", "g", "127.0.0.1", "PORTNR=0"},
       "PORTNR must be from 1 to 65535",
       "PORTNR=0: must be from 1 to 65535"},
      {"port above 65535",
       {"%out", "g", "127.0.0.1", "%bigport"},
       "PORTNR must be from 1 to 65535",
       "%bigport: must be from 1 to 65535"},
      {"port with a sign and a leading zero",
       {"%out", "g", "127.0.0.1", "PORTNR=+070000"},
       "PORTNR must be from 1 to 65535",
       "PORTNR=+070000: must be from 1 to 65535"},
      {"negative port",
       {"%out", "g", "127.0.0.1", "PORTNR=-119"},
       "PORTNR must be from 1 to 65535",
       "PORTNR=-119: must be from 1 to 65535"},
      // A trust file without TLS once fetched in plain text without a word.
      {"CAFILE without TLS",
       {"%out", "g", "127.0.0.1", "%port", "CAFILE=%dir/ca.pem"},
       "CAFILE needs TLS or STARTTLS",
       ""},
      {"TLS and STARTTLS",
       {"%out", "g", "127.0.0.1", "%port", "TLS", "STARTTLS"},
       "TLS and STARTTLS do not go together",
       ""},
      // Forms and outputs that do not go together.
      {"an unknown form",
       {"%out", "g", "127.0.0.1", "%port", "FORMAT=maildir"},
       "FORMAT must be wire, mbox, files or spool",
       "FORMAT=maildir: must be wire, mbox, files or spool"},
      {"an unknown form with control bytes",
       {"%out", "g", "127.0.0.1", "%port", "FORMAT=mb\rox"},
       "FORMAT must be wire, mbox, files or spool",
       "FORMAT=mb?ox: must be wire, mbox, files or spool"},
      {"APPEND to a spool directory",
       {"%out", "g", "127.0.0.1", "%port", "FORMAT=files", "APPEND"},
       "APPEND does not go with FORMAT=files",
       ""},
      {"a spool directory on standard output",
       {"-", "g", "127.0.0.1", "%port", "FORMAT=files"},
       "FORMAT=files needs a directory, not -",
       ""},
      {"APPEND to standard output",
       {"-", "g", "127.0.0.1", "%port", "APPEND"},
       "APPEND needs a file, not -",
       ""},
      // A news spool holds whole articles and keeps its own marks.
      {"headers alone into a news spool",
       {"%out", "g", "127.0.0.1", "%port", "FORMAT=spool", "ONLYHEADERS"},
       "ONLYHEADERS does not go with FORMAT=spool: a spool keeps whole "
       "articles",
       ""},
      {"APPEND to a news spool",
       {"%out", "g", "127.0.0.1", "%port", "FORMAT=spool", "APPEND"},
       "APPEND does not go with FORMAT=spool",
       ""},
      {"a news spool on standard output",
       {"-", "g", "127.0.0.1", "%port", "FORMAT=spool"},
       "FORMAT=spool needs a directory, not -",
       ""},
      {"a news spool per group",
       {"%dir/%g", "g", "127.0.0.1", "%port", "FORMAT=spool"},
       "FORMAT=spool takes the spool's root as OUTPUTFILE, without %g",
       ""},
      {"expiry without a spool",
       {"%out", "g", "127.0.0.1", "%port", "EXPIRE=3"},
       "EXPIRE needs FORMAT=spool",
       ""},
      {"postings without a spool",
       {"%out", "g", "127.0.0.1", "%port", "FORMAT=files", "POST"},
       "POST needs FORMAT=spool",
       ""},
      {"negative expiry",
       {"%out", "g", "127.0.0.1", "%port", "FORMAT=spool", "EXPIRE=-2"},
       "EXPIRE must not be negative",
       "EXPIRE=-2: must not be negative"},
      // A negative bound once meant waiting forever, or no bound at all.
      {"negative timeout",
       {"%out", "g", "127.0.0.1", "%port", "TIMEOUT=-1"},
       "TIMEOUT must not be negative",
       "TIMEOUT=-1: must not be negative"},
      {"negative article size",
       {"%out", "g", "127.0.0.1", "%port", "MAXSIZE=-1"},
       "MAXSIZE must not be negative",
       "MAXSIZE=-1: must not be negative"},
      // Words that are no keyword, named with the keyword they come
      // closest to, when one does.
      {"unknown keyword",
       {"%out", "g", "127.0.0.1", "%port", "FOO=1"},
       "wrong number of arguments",
       "unknown keyword FOO="},
      {"unknown switch",
       {"%out", "g", "127.0.0.1", "%port", "VERBOSE"},
       "wrong number of arguments",
       "VERBOSE is not a keyword"},
      {"a keyword a letter short",
       {"%out", "g", "127.0.0.1", "%port", "COUNTMS=10"},
       "wrong number of arguments",
       "unknown keyword COUNTMS= (did you mean COUNTMSG?)"},
      {"a switch a letter short",
       {"%out", "g", "127.0.0.1", "%port", "ONLYHEADER"},
       "wrong number of arguments",
       "ONLYHEADER is not a keyword (did you mean ONLYHEADERS?)"},
      {"a switch in lower case, a letter short",
       {"%out", "g", "127.0.0.1", "%port", "onlyheader"},
       "wrong number of arguments",
       "onlyheader is not a keyword (did you mean ONLYHEADERS?)"},
      {"the beginning of a keyword",
       {"%out", "g", "127.0.0.1", "PORT=1119"},
       "wrong number of arguments",
       "unknown keyword PORT= (did you mean PORTNR?)"},
      {"two letters swapped",
       {"%out", "g", "127.0.0.1", "%port", "TSL"},
       "wrong number of arguments",
       "TSL is not a keyword (did you mean TLS?)"},
      {"the other name of a keyword misspelt",
       {"%out", "g", "127.0.0.1", "PortNumbr=1119"},
       "wrong number of arguments",
       "unknown keyword PortNumbr= (did you mean PortNumber?)"},
      // A misspelt keyword that came first took an entry by position.
      {"a misspelt keyword before the places",
       {"COUNTMS=10", "%out", "g", "127.0.0.1", "%port"},
       "wrong number of arguments",
       "unknown keyword COUNTMS= (did you mean COUNTMSG?)"},
      {"a long option",
       {"%out", "g", "127.0.0.1", "%port", "--count=10"},
       "wrong number of arguments",
       "unknown keyword --count= (did you mean COUNTMSG?)"},
      {"a long switch",
       {"%out", "g", "127.0.0.1", "%port", "--quiet"},
       "wrong number of arguments",
       "--quiet is not a keyword (did you mean QUIET?)"},
      {"a short option",
       {"%out", "g", "127.0.0.1", "%port", "-q"},
       "wrong number of arguments",
       "-q is not a keyword (did you mean QUIET?)"},
      {"a short option several keywords begin with",
       {"%out", "g", "127.0.0.1", "%port", "-p", "1119"},
       "wrong number of arguments",
       "-p is not a keyword"},
      // The password is never said, whichever way it was mistyped.
      {"a misspelt password keyword",
       {"%out", "g", "127.0.0.1", "%port", "USERNAME=ann", "PASWORD=s3cret"},
       "wrong number of arguments",
       "unknown keyword PASWORD= (did you mean PASSWORD?)"},
      {"a password option",
       {"%out", "g", "127.0.0.1", "%port", "USERNAME=ann", "--password",
        "s3cret"},
       "wrong number of arguments",
       "unknown keyword (did you mean PASSWORD?)"},
      {"keyword twice",
       {"%out", "g", "127.0.0.1", "%port", "COUNTMSG=1", "COUNTMSG=2"},
       "wrong number of arguments",
       "COUNTMSG is given twice"},
      {"switch with a value",
       {"%out", "g", "127.0.0.1", "%port", "ONLYHEADERS=1"},
       "wrong number of arguments",
       "ONLYHEADERS takes no value, not \"1\""},
      {"a fourth positional item",
       {"%out", "g", "127.0.0.1", "%port", "more"},
       "wrong number of arguments",
       "one argument too many: \"more\""},
      {"a fourth positional item with control bytes",
       {"%out", "g", "127.0.0.1", "%port", "extra\r\nQUIT"},
       "wrong number of arguments",
       "one argument too many: \"extra??QUIT\""},
      {"an empty line after ?",
       {"?"},
       "required argument missing",
       "OUTPUTFILE, NEWSGROUP and NEWSSERVER are missing",
       "\n"},
      // A quoted item is never a keyword, nor taken for one.
      {"a quoted keyword after ?",
       {"?"},
       "wrong number of arguments",
       "one argument too many: \"COUNTMS=10\"",
       "out g 127.0.0.1 \"COUNTMS=10\"\n"},
      {"a line after ? too long",
       {"?"},
       "argument line invalid or too long",
       "the line typed after \"?\" is longer than 4096 bytes",
       longLine + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string prompt =
        c.input.empty() ? "" : std::string(ArgumentTemplate) + ": ";
    std::string named = c.named.empty() ? "" : "ngfetch: " + c.named + "\n";
    Expect(
        c.line, OneArticle(), c.input,
        {prompt + c.why + "\nups!\n", named + "ngfetch: try 'ngfetch --help'\n",
         2, "KONIEC\n", "", 0, std::nullopt});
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
