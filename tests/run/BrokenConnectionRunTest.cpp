#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/RunFixture.h"
#include "tests/support/ScriptedServer.h"

namespace {

constexpr char Earlier[] = "output of an earlier run\r\n";

struct ArticleText {
  std::vector<std::string> header;
  std::vector<std::string> body;
};

// One reply of the session and the command it answers.
struct Exchange {
  std::string command;  // empty for the greeting
  std::string status;   // the status line with its CR LF
  const ArticleText* article = nullptr;
};

std::string WireForm(const ArticleText& article) {
  std::string text;
  for (const std::string& line : article.header) text += line + "\r\n";
  text += "\r\n";
  for (const std::string& line : article.body) text += line + "\r\n";
  return text + ".\r\n";
}

std::string Data(const Exchange& exchange) {
  return exchange.article != nullptr ? WireForm(*exchange.article) : "";
}

// The block written for an article of which `received` bytes behind the
// status line arrived. A line counts once its CR LF has arrived together
// with what shows that no end mark starts there: the next line's first
// byte, or, for a header's and a body's last line, the whole mark.
std::string BlockAfter(const ArticleText& article, size_t received) {
  size_t at = 0;
  auto kept = [&](const std::vector<std::string>& lines, size_t markRest) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
      size_t end = at + lines[i].size();
      size_t needed = end + 2 + (i + 1 < lines.size() ? 1 : markRest);
      if (received >= needed) text += lines[i] + "\r\n";
      at = end + 2;
    }
    return text;
  };
  std::string block = kept(article.header, 2);  // the blank line's CR LF
  at += 2;
  block += "\r\n";
  block += kept(article.body, 3);  // "." CR LF
  return block + ".\r\n";
}

const ArticleText First = {{"Subject: one", "From: ann@example.org"},
                           {"first line", "second line"}};
const ArticleText Second = {{"Subject: two"}, {"only line"}};

// Greeting, login, group and two articles.
const std::vector<Exchange>& Session() {
  static const std::vector<Exchange> session = {
      {"", "200 ok\r\n"},
      {"AUTHINFO USER ann\r\n", "381 more\r\n"},
      {"AUTHINFO PASS pw\r\n", "281 ok\r\n"},
      {"GROUP g\r\n", "211 2 1 2 g\r\n"},
      {"ARTICLE 1\r\n", "220 1 <1@x>\r\n", &First},
      {"ARTICLE 2\r\n", "220 2 <2@x>\r\n", &Second},
  };
  return session;
}
constexpr size_t GroupReply = 3;
constexpr size_t FirstArticle = 4;

struct Span {
  size_t start, statusEnd, end;
};

std::vector<Span> Spans() {
  std::vector<Span> spans;
  size_t at = 0;
  for (const Exchange& exchange : Session()) {
    size_t statusEnd = at + exchange.status.size();
    spans.push_back({at, statusEnd, statusEnd + Data(exchange).size()});
    at = spans.back().end;
  }
  return spans;
}

size_t SessionLength() { return Spans().back().end; }

struct Expected {
  int status;
  std::string log;
  std::string output;
  std::string commands;
  // The end of the line on standard error when the break fell into an
  // article: which articles came and, when some lines of the broken one
  // are in the output, that it is cut short there.
  std::string errorEnd = "";
};

// How many lines of an article a block written for it holds.
size_t LinesIn(const std::string& block) {
  size_t ends = 0;
  for (size_t at = block.find("\r\n"); at != std::string::npos;
       at = block.find("\r\n", at + 2)) {
    ++ends;
  }
  // Neither the empty line ending the header nor the "." line counts.
  return ends - 2;
}

// What a run must leave when the server ends the connection after `sent`
// bytes: a reply counts only once it has arrived whole, and so does a
// status line; an article whose data was cut keeps the lines that arrived.
Expected ExpectedAfter(size_t sent) {
  std::vector<Span> spans = Spans();
  const std::vector<Exchange>& session = Session();
  Expected expected{sent < SessionLength() ? 1 : 0, "", Earlier, ""};
  // Each command follows a whole reply; the server records it even after
  // its end of the connection.
  for (size_t i = 1; i < session.size(); ++i) {
    if (spans[i].start <= sent) expected.commands += session[i].command;
  }
  // A session still in step at its end ends with QUIT.
  if (sent >= SessionLength()) expected.commands += "QUIT\r\n";
  auto whole = [&](size_t i) { return sent >= spans[i].end; };
  if (!whole(0)) {
    expected.log = std::string(Connected) + "KONIEC\n";
    return expected;
  }
  if (!whole(1)) {
    expected.log = "fail send username\nblad przy logowaniu\n";
  } else if (!whole(2)) {
    expected.log = "fail send password\nblad przy logowaniu\n";
  } else if (!whole(GroupReply)) {
    expected.log = "fail GROUP\n";
  } else {
    expected.output.clear();
    // The article the break falls into is logged once and written as far
    // as it got; nothing after it is asked for.
    for (size_t i = FirstArticle; i < session.size(); ++i) {
      size_t number = i - FirstArticle + 1;
      std::string after = " after " + std::to_string(number - 1) + " of " +
                          std::to_string(session.size() - FirstArticle) +
                          " articles";
      if (sent < spans[i].statusEnd) {
        expected.log += "fail article\n";
        expected.output += "\r\n.\r\n";
        expected.errorEnd = after + "\n";
        break;
      }
      size_t received = std::min(sent, spans[i].end) - spans[i].statusEnd;
      std::string block = BlockAfter(*session[i].article, received);
      expected.output += block;
      if (sent < spans[i].end) {
        expected.log += "fail article\n";
        // A block that holds lines could pass for the whole article.
        size_t lines = LinesIn(block);
        if (lines > 0) {
          after += "; article " + std::to_string(number) +
                   " is cut short in the output after " +
                   std::to_string(lines) + (lines == 1 ? " line" : " lines");
        }
        expected.errorEnd = after + "\n";
        break;
      }
    }
  }
  expected.log += "CLOSE\nKONIEC\n";
  return expected;
}

class BrokenConnectionRunTest : public RunFixture {
 protected:
  // Runs the session with the server ending the connection after `sent`
  // bytes and compares what the run left with the expectation.
  void BreakAfter(size_t sent) {
    SCOPED_TRACE("the server ends the connection after byte " +
                 std::to_string(sent) + " of " +
                 std::to_string(SessionLength()));
    std::vector<ScriptedServer::Step> script;
    for (const Exchange& exchange : Session()) {
      script.push_back(Reply(exchange.status + Data(exchange)));
    }
    ScriptedServer::Options options;
    options.dropAfter = sent;
    ScriptedServer server(script, options);
    WriteFileBytes(OutputPath(), Earlier);
    WriteFileBytes(LogPath(), "");
    RunResult result = Run(
        LineFor(server.Port(), {"USERNAME=ann", "PASSWORD=pw", "COUNTMSG=1"}));
    Expected expected = ExpectedAfter(sent);
    EXPECT_EQ(result.status, expected.status);
    EXPECT_EQ(result.log, expected.log) << Escaped(result.log);
    EXPECT_EQ(result.output, expected.output)
        << Escaped(result.output.value_or("(none)"));
    EXPECT_EQ(server.Received(), expected.commands);
    if (!expected.errorEnd.empty()) {
      EXPECT_TRUE(result.standardError.ends_with(expected.errorEnd))
          << Escaped(result.standardError) << "\n"
          << Escaped(expected.errorEnd);
    }
  }
};

// Wherever the server ends the connection, the run ends by itself and
// fails; an article it broke into keeps the lines that arrived, its line
// on standard error says so, and nothing after it is fetched. A status
// line cut short, or one that never starts, is no reply: a greeting cut to
// "2" does not connect, a cut "381" sends no password, a GROUP reply cut to
// "211 2 1 2 g" selects nothing and leaves the output file alone, and a
// close before a reply is logged as "fail send username", "fail GROUP" or
// "fail article", not as an empty line.
TEST_F(BrokenConnectionRunTest, EveryBreakEndsTheRunWithWhatArrived) {
  for (size_t sent = 0; sent <= SessionLength(); ++sent) BreakAfter(sent);
}

}  // namespace
