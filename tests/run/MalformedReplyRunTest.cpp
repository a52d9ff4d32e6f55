#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/RunFixture.h"
#include "tests/support/ScriptedServer.h"

namespace {

using namespace std::string_literals;

// What a held article may cost in memory, in multiples of its wire size.
constexpr long HeldFactor = 4;

constexpr size_t Megabyte = 1024 * 1024;
constexpr char Earlier[] = "output of an earlier run\r\n";
// How a run whose connection stayed in step ends its session.
constexpr char Quit[] = "QUIT\r\n";

// A well-formed article behind the odd one: it comes out whole only when
// the connection is still in step.
constexpr char Normal[] = "Subject: normal\r\n\r\nbody\r\n.\r\n";

std::string Status(uint64_t number) {
  std::string n = std::to_string(number);
  return "220 " + n + " <" + n + "@x>\r\n";
}

ScriptedServer::Step NormalArticle(uint64_t number) {
  return Reply(Status(number) + Normal);
}

std::string AllByteValues() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  return bytes;
}

struct Figures {
  double seconds = 0;
  std::string commands;
};

class MalformedReplyRunTest : public RunFixture {
 protected:
  // Runs `script` with an earlier output file in place and times the run.
  RunResult RunScript(const Steps& script,
                      const std::vector<std::string>& extra, Figures& figures) {
    ScriptedServer server(script);
    std::vector<std::string> line = LineFor(server.Port(), extra);
    WriteFileBytes(OutputPath(), Earlier);
    WriteFileBytes(LogPath(), "");
    auto start = std::chrono::steady_clock::now();
    RunResult result = Run(line);
    figures.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
    figures.commands = server.Received();
    return result;
  }

  // The run held no more than `held` bytes of articles at a time, give or
  // take the cost of their lines.
  static void ExpectMemoryFor(const RunResult& result, size_t held) {
    if (Instrumented()) return;
    long bound = BaseRssKb + HeldFactor * static_cast<long>(held / 1024);
    EXPECT_LT(result.maxRssKb, bound) << "peak resident set size in KB";
  }
};

// Replies no server should send: over-long status lines, odd line ends,
// every byte value, a long header line, lines that look like end marks and
// bytes behind a dot mark. Each leaves its article as the rules make it,
// and the normal article behind it shows the connection kept in step.
TEST_F(MalformedReplyRunTest, OddRepliesKeepTheConnectionInStep) {
  const std::string x3000(3000, 'x');
  const std::string bytes = AllByteValues();
  const std::string binaryData = "Subject: b\r\nX-Bytes: " + bytes +
                                 "\r\n\r\n" + bytes + "\r\n\0\r\n.\r\n"s;
  const std::string longHeaderData =
      "Subject: long\r\nX-Long: " + std::string(Megabyte, 'h') +
      "\r\n\r\nbody\r\n.\r\n";
  const std::string markLikeData =
      "Subject: m\r\n\r\n. \r\n.x\r\n\r\r\n.\r.\r\n..\r\n.\r\n";
  struct Case {
    const char* name;
    Steps script;
    std::vector<std::string> extra;
    std::string output;
    size_t held;  // the largest article the run must hold
    std::string commands = "GROUP g\r\nARTICLE 1\r\nARTICLE 2\r\n";
    std::string log = "CLOSE\nKONIEC\n";
  } cases[] = {
      {"every status line 3000 bytes long",
       {Reply("200 " + x3000 + "\r\n"), Reply("381 " + x3000 + "\r\n"),
        Reply("281 " + x3000 + "\r\n"), Reply("211 3 1 3 " + x3000 + "\r\n"),
        Reply("220 1 <" + x3000 + ">\r\n" + Normal),
        Reply("423 " + x3000 + "\r\n"), NormalArticle(3)},
       {"USERNAME=ann", "PASSWORD=pw", "COUNTMSG=2"},
       Normal + "\r\n.\r\n"s + Normal,
       0,
       "AUTHINFO USER ann\r\nAUTHINFO PASS pw\r\nGROUP g\r\n"
       "ARTICLE 1\r\nARTICLE 2\r\nARTICLE 3\r\n"},
      {"a status line of 1 MB",
       {Reply("200 ok\r\n"), Reply("211 2 1 2 g\r\n"),
        Reply("220 1 " + std::string(Megabyte, 'x') + "\r\n" + Normal),
        NormalArticle(2)},
       {"COUNTMSG=1"},
       Normal + std::string(Normal),
       0},
      // The log keeps as much of a refusal as the receive limit allows.
      {"a HEAD refusal of 3000 bytes",
       {Reply("200 ok\r\n"), Reply("211 2 1 2 g\r\n"),
        Reply("423 " + x3000 + "\r\n"),
        Reply("221 2 <2@x>\r\nSubject: normal\r\n.\r\n")},
       {"COUNTMSG=1", "ONLYHEADERS"},
       "\r\nSubject: normal\r\n\r\n",
       0,
       "GROUP g\r\nHEAD 1\r\nHEAD 2\r\n",
       ("423 " + x3000).substr(0, 1022) + "\nCLOSE\nKONIEC\n"},
      // A status line ends at CR LF only, so a bare LF takes the first
      // header line with it.
      {"a status line ended by a bare LF",
       {Reply("200 ok\r\n"), Reply("211 2 1 2 g\r\n"),
        Reply("220 1 <1@x>\nSubject: lost\r\nFrom: a\r\n\r\nbody\r\n.\r\n"),
        NormalArticle(2)},
       {"COUNTMSG=1"},
       "From: a\r\n\r\nbody\r\n.\r\n"s + Normal,
       0},
      {"every byte value, NUL included",
       {Reply("200 ok\r\n"), Reply("211 2 1 2 g\r\n"),
        Reply("220 1 <1\0@x>\r\n"s + binaryData), NormalArticle(2)},
       {"COUNTMSG=1"},
       binaryData + Normal,
       binaryData.size()},
      {"a header line of 1 MB",
       {Reply("200 ok\r\n"), Reply("211 2 1 2 g\r\n"),
        Reply(Status(1) + longHeaderData), NormalArticle(2)},
       {"COUNTMSG=1"},
       longHeaderData + Normal,
       longHeaderData.size()},
      {"body lines that look like end marks",
       {Reply("200 ok\r\n"), Reply("211 2 1 2 g\r\n"),
        Reply(Status(1) + markLikeData), NormalArticle(2)},
       {"COUNTMSG=1"},
       markLikeData + Normal,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Figures figures;
    RunResult result = RunScript(c.script, c.extra, figures);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, c.output)
        << Escaped(result.output.value_or("(none)").substr(0, 2000));
    EXPECT_EQ(result.log, c.log) << Escaped(result.log.substr(0, 2000));
    EXPECT_EQ(figures.commands, c.commands + Quit);
    ExpectMemoryFor(result, c.held);
  }
}

// The counters of a GROUP reply are digit runs read as unsigned 64-bit
// numbers: longer runs wrap, a sign or a letter ends the counters read, and
// a count of 0 fetches nothing. No reply makes the run fetch more than
// COUNTMSG asks for.
TEST_F(MalformedReplyRunTest, GroupReplyNumbersOutOfRange) {
  const std::string twoArticles = Normal + std::string(Normal);
  const std::string twoCommands = "GROUP g\r\nARTICLE 1\r\nARTICLE 2\r\n";
  struct Case {
    const char* name;
    const char* reply;
    std::optional<std::string> output;  // null: left as it was
    std::string log;
    std::string commands;
    int status;
    uint64_t firstServed = 1;  // the number of the first article served
  } cases[] = {
      {"count above 2^64", "211 18446744073709551621 1 2 g\r\n", twoArticles,
       "CLOSE\nKONIEC\n", twoCommands, 0},
      // A count of 0 is an empty group: nothing is asked.
      {"count of 2^64 wraps to 0", "211 18446744073709551616 1 2 g\r\n", "",
       "CLOSE\nKONIEC\n", "GROUP g\r\n", 0},
      {"first above 2^64", "211 2 18446744073709551617 2 g\r\n", twoArticles,
       "CLOSE\nKONIEC\n", twoCommands, 0},
      {"last above 2^128",
       "211 2 1 340282366920938463463374607431768211458 g\r\n", twoArticles,
       "CLOSE\nKONIEC\n", twoCommands, 0},
      {"numbers above 32 bits", "211 2 4294967297 4294967298 g\r\n",
       twoArticles, "CLOSE\nKONIEC\n",
       "GROUP g\r\nARTICLE 4294967297\r\nARTICLE 4294967298\r\n", 0,
       4294967297},
      // "-2 1 2": no count, then first 2 and last 1.
      {"negative count", "211 -2 1 2 g\r\n", "", "CLOSE\nKONIEC\n",
       "GROUP g\r\n", 0},
      {"negative first", "211 2 -1 2 g\r\n", "", "Lats = 0\nCLOSE\nKONIEC\n",
       "GROUP g\r\n", 0},
      {"negative last", "211 2 1 -2 g\r\n", "", "Lats = 0\nCLOSE\nKONIEC\n",
       "GROUP g\r\n", 0},
      {"no numbers", "211\r\n", "", "Lats = 0\nCLOSE\nKONIEC\n", "GROUP g\r\n",
       0},
      {"count only", "211 2\r\n", "", "Lats = 0\nCLOSE\nKONIEC\n",
       "GROUP g\r\n", 0},
      {"letters for numbers", "211 x y z g\r\n", "",
       "Lats = 0\nCLOSE\nKONIEC\n", "GROUP g\r\n", 0},
      {"too short to be a reply", "2\r\n", std::nullopt,
       "2\r\n\nCLOSE\nKONIEC\n", "GROUP g\r\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Figures figures;
    RunResult result = RunScript(
        {Reply("200 ok\r\n"), Reply(c.reply), NormalArticle(c.firstServed),
         NormalArticle(c.firstServed + 1)},
        {"COUNTMSG=1"}, figures);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.output, c.output.value_or(Earlier))
        << Escaped(result.output.value_or(""));
    EXPECT_EQ(result.log, c.log) << Escaped(result.log);
    EXPECT_EQ(figures.commands, c.commands + Quit);
  }
}

// A reply that ends at once: an ARTICLE reply with neither header nor body,
// a HEAD reply with no header line. The CR LF before the "." line is the
// status line's, so a run that waits for the usual dot mark hangs until the
// server gives up and loses the next article.
TEST_F(MalformedReplyRunTest, ReplyOfOnlyTheDotLineEndsAtOnce) {
  struct Case {
    const char* name;
    ScriptedServer::Step empty;
    ScriptedServer::Step normal;
    std::vector<std::string> extra;
    std::string output;
    std::string commands;
  } cases[] = {
      {"ARTICLE",
       Reply(Status(1) + ".\r\n"),
       NormalArticle(2),
       {"COUNTMSG=1"},
       "\r\n.\r\n"s + Normal,
       "GROUP g\r\nARTICLE 1\r\nARTICLE 2\r\n"},
      {"HEAD",
       Reply("221 1 <1@x>\r\n.\r\n"),
       Reply("221 2 <2@x>\r\nSubject: normal\r\n.\r\n"),
       {"COUNTMSG=1", "ONLYHEADERS"},
       "\r\nSubject: normal\r\n\r\n",
       "GROUP g\r\nHEAD 1\r\nHEAD 2\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Figures figures;
    RunResult result = RunScript(
        {Reply("200 ok\r\n"), Reply("211 2 1 2 g\r\n"), c.empty, c.normal},
        c.extra, figures);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, c.output) << Escaped(result.output.value_or(""));
    EXPECT_EQ(result.log, "CLOSE\nKONIEC\n") << Escaped(result.log);
    EXPECT_EQ(figures.commands, c.commands + Quit);
  }
}

// Text that repeats: `text` `times` times.
struct Piece {
  std::string text;
  size_t times = 1;
};

// True when `text` is the pieces one after another; checked without
// building the whole expected text.
bool IsPieces(std::string_view text, const std::vector<Piece>& pieces) {
  size_t at = 0;
  for (const Piece& piece : pieces) {
    for (size_t i = 0; i < piece.times; ++i, at += piece.text.size()) {
      if (text.size() - at < piece.text.size()) return false;
      if (text.compare(at, piece.text.size(), piece.text) != 0) return false;
    }
  }
  return at == text.size();
}

size_t WireSize(const Steps& steps) {
  size_t size = 0;
  for (const ScriptedServer::Step& step : steps) {
    size += step.reply.size() + step.pattern.size() * step.repeat +
            step.tail.size();
  }
  return size;
}

// Replies of tens and hundreds of megabytes, made while they are sent. The
// run keeps one article at a time and drops what a header error leaves of
// its reply; its time grows with the bytes (the figures are printed, not
// judged).
TEST_F(MalformedReplyRunTest, HugeRepliesStayWithinAMemoryBound) {
  const std::string line40 = std::string(38, 'd') + "\r\n";
  const std::string line100 = std::string(98, 'a') + "\r\n";
  const std::string wide = "0123456789abcdef";
  const size_t wideCount = 50 * Megabyte / wide.size();
  const size_t cutLines = 200 * Megabyte / line100.size();
  const size_t fiveLines = 5 * Megabyte / line100.size();
  Steps twenty;
  std::vector<Piece> twentyBlocks;
  for (int n = 1; n <= 20; ++n) {
    twenty.push_back(RepeatedReply(Status(n) + "Subject: five\r\n\r\n", line100,
                                   fiveLines, ".\r\n"));
    twentyBlocks.insert(
        twentyBlocks.end(),
        {{"Subject: five\r\n\r\n"}, {line100, fiveLines}, {".\r\n"}});
  }
  struct Case {
    const char* name;
    Steps articles;  // the replies to ARTICLE 1, 2, ...
    int inGroup;     // articles the group holds; more than replies: cut off
    std::vector<Piece> output;
    size_t held;  // the largest article the run must hold
    std::string log = "CLOSE\nKONIEC\n";
    int status = 0;
    std::vector<std::string> extra = {};
    std::string quit = Quit;  // none after a broken connection
  } cases[] = {
      {"20 MB drained after a header error",
       {RepeatedReply(Status(1) + "Subject: s\r\nno colon\r\nFrom: a\r\n\r\n",
                      line40, 20 * Megabyte / line40.size(), ".\r\n"),
        NormalArticle(2)},
       2,
       {{"Subject: s\r\nno colon\r\n\r\n.\r\n"}, {Normal}},
       0,
       "fail header\nCLOSE\nKONIEC\n",
       1},
      {"a body line of 50 MB",
       {RepeatedReply(Status(1) + "Subject: wide\r\n\r\n", wide, wideCount,
                      "\r\n.\r\n"),
        NormalArticle(2)},
       2,
       {{"Subject: wide\r\n\r\n"}, {wide, wideCount}, {"\r\n.\r\n"}, {Normal}},
       50 * Megabyte},
      {"twenty articles of 5 MB", twenty, 20, twentyBlocks, 5 * Megabyte},
      // The last line's CR LF might have begun the dot mark; it is dropped.
      // Nothing is asked after the break.
      {"an article of 200 MB cut off",
       {RepeatedReply(Status(1) + "Subject: cut\r\n\r\n", line100, cutLines,
                      "")},
       2,
       {{"Subject: cut\r\n\r\n"}, {line100, cutLines - 1}, {".\r\n"}},
       200 * Megabyte,
       "fail article\nCLOSE\nKONIEC\n",
       1,
       {"MAXSIZE=0"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string group = std::to_string(c.inGroup);
    Steps script = {Reply("200 ok\r\n"),
                    Reply("211 " + group + " 1 " + group + " g\r\n")};
    script.insert(script.end(), c.articles.begin(), c.articles.end());
    std::string commands = "GROUP g\r\n";
    for (size_t n = 1; n <= c.articles.size(); ++n) {
      commands += "ARTICLE " + std::to_string(n) + "\r\n";
    }
    Figures figures;
    std::vector<std::string> extra = c.extra;
    extra.push_back("COUNTMSG=" + std::to_string(c.inGroup - 1));
    RunResult result = RunScript(script, extra, figures);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.log, c.log);
    EXPECT_EQ(figures.commands, commands + c.quit);
    std::string_view output =
        result.output ? std::string_view(*result.output) : "";
    EXPECT_TRUE(IsPieces(output, c.output))
        << output.size() << " bytes, beginning "
        << Escaped(std::string(output.substr(0, 200)));
    ExpectMemoryFor(result, c.held);
    double megabytes = static_cast<double>(WireSize(c.articles)) / Megabyte;
    std::printf(
        "[ figures  ] %s: %.0f MB in %.2f s (%.0f MB/s), peak RSS %ld MB\n",
        c.name, megabytes, figures.seconds, megabytes / figures.seconds,
        result.maxRssKb / 1024);
  }
}

}  // namespace

namespace {

// Whatever its shape, an article costs the run no more than twice its size
// on the wire in memory, beyond a fixed base: lines are kept back to back
// with their line ends, and which lines are fields is one bit a line. An
// article made of empty lines once cost seventeen times its size.
TEST_F(MalformedReplyRunTest, EveryShapeOfArticleStaysWithinTwiceItsSize) {
  if (Instrumented()) GTEST_SKIP() << "memory is measured plainly";
  const size_t size = 40 * Megabyte;
  struct Case {
    const char* name;
    std::string head;  // behind the status line
    std::string pattern;
    std::string tail;
  } cases[] = {
      {"empty lines", "Subject: empty\r\n\r\n", "\r\n", ".\r\n"},
      {"one-character lines", "Subject: short\r\n\r\n", "x\r\n", ".\r\n"},
      {"one huge line", "Subject: wide\r\n\r\n", "0123456789abcdef",
       "\r\n.\r\n"},
      {"many distinct header fields", "Subject: fields\r\n",
       "X-Field-#######: v\r\n", "\r\nbody\r\n.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t repeat = size / c.pattern.size();
    std::string pattern = c.pattern;
    ScriptedServer::Step article =
        RepeatedReply(Status(1) + c.head, pattern, repeat, c.tail);
    // Field names that all differ, as an index by name would pay for.
    article.numbered = true;
    Steps script = {Reply("200 ok\r\n"), Reply("211 2 1 2 g\r\n"), article,
                    NormalArticle(2)};
    Figures figures;
    RunResult result = RunScript(script, {"COUNTMSG=1"}, figures);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.log, "CLOSE\nKONIEC\n");
    size_t wire = c.head.size() + pattern.size() * repeat + c.tail.size();
    long bound = BaseRssKb + 2 * static_cast<long>(wire / 1024);
    EXPECT_LT(result.maxRssKb, bound) << "peak resident set size in KB";
    std::printf("[ figures  ] %s: %.0f MB, peak RSS %ld MB (bound %ld MB)\n",
                c.name, static_cast<double>(wire) / Megabyte,
                result.maxRssKb / 1024, bound / 1024);
  }
}

}  // namespace
