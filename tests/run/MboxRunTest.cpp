// Whole runs in FORMAT=mbox read back by Python's mailbox module and by
// formail: exactly one message for each article, however the server shapes
// its lines and whatever an appended file ended with.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/MailReaders.h"
#include "tests/support/RunFixture.h"
#include "tests/support/ScriptedServer.h"

namespace {

constexpr char Greeting[] = "200 ok\r\n";
constexpr char FromLine[] = "From ann@example.org Mon Jan  1 09:00:00 2001";
constexpr char Fields[] =
    "From: ann@example.org\r\nDate: Mon, 1 Jan 2001 10:00:00 +0100\r\n";
constexpr char FieldsInMbox[] =
    "From: ann@example.org\nDate: Mon, 1 Jan 2001 10:00:00 +0100\n";
// A line that mail readers take for the start of a message.
constexpr char Forged[] = "From evil@example.org Mon Jan  1 00:00:00 2001";

struct Posting {
  const char* name;
  std::string wire;     // the reply's text behind its status line
  std::string message;  // what a reader finds between the "From " lines
};

// Articles whose lines hold lone LFs and CRs with "From " behind them, in
// the header and in the body.
std::vector<Posting> ForgingArticles() {
  const std::string forged = Forged;
  const std::string head = Fields;
  const std::string mboxHead = FieldsInMbox;
  return {
      {"lone LFs in a body line",
       head + "Subject: 1\r\n\r\none\n" + forged + "\nSubject: x\r\nend\r\n",
       mboxHead + "Subject: 1\n\none\n>" + forged + "\nSubject: x\nend\n"},
      {"lone CRs in a body line",
       head + "Subject: 2\r\n\r\ntwo\r" + forged + "\r>From q\r\nend\r\n",
       mboxHead + "Subject: 2\n\ntwo\r>" + forged + "\r>>From q\nend\n"},
      {"a lone LF in a header line",
       head + "Subject: 3\n" + forged + "\r\n\r\nthree\r\n",
       mboxHead + "Subject: 3\n>" + forged + "\n\nthree\n"},
      {"an empty line made of lone LFs",
       head + "Subject: 4\r\n\r\nfour\n\n" + forged + "\r\n",
       mboxHead + "Subject: 4\n\nfour\n\n>" + forged + "\n"},
      {"quoted lines behind lone LFs",
       head + "Subject: 5\r\n\r\nfive\n>From a\n>>From b\r\n>From c\r\n",
       mboxHead + "Subject: 5\n\nfive\n>>From a\n>>>From b\n>>From c\n"},
      {"a dot-stuffed line and a lone CR in a header",
       head + "X-Note: six\r" + forged + "\r\nSubject: 6\r\n\r\n..six\n" +
           forged + "\r\n",
       mboxHead + "X-Note: six\r>" + forged + "\nSubject: 6\n\n.six\n>" +
           forged + "\n"},
  };
}

// The message of article `n` with nothing tricky in it, and its wire text.
std::string PlainWire(int n) {
  std::string number = std::to_string(n);
  return std::string(Fields) + "Subject: " + number + "\r\n\r\nbody " + number +
         "\r\n";
}
std::string PlainMessage(int n) {
  std::string number = std::to_string(n);
  return std::string(FieldsInMbox) + "Subject: " + number + "\n\nbody " +
         number + "\n";
}

class MboxRunTest : public RunFixture {
 protected:
  // One run in FORMAT=mbox against a server whose group holds the articles
  // of `texts` (each a reply's text behind its status line, without the
  // dot mark) as 1, 2, ...
  RunResult RunWith(const std::vector<std::string>& texts,
                    const std::vector<std::string>& extra = {}) {
    std::string count = std::to_string(texts.size());
    Steps script = {Reply(Greeting),
                    Reply("211 " + count + " 1 " + count + " g\r\n")};
    for (size_t i = 0; i < texts.size(); ++i) {
      std::string number = std::to_string(i + 1);
      script.push_back(Reply("220 " + number + " <" + number + "@x>\r\n" +
                             texts[i] + ".\r\n"));
    }
    ScriptedServer server(script);
    std::vector<std::string> line = {"FORMAT=mbox", "COUNTMSG=" + count};
    line.insert(line.end(), extra.begin(), extra.end());
    return Run(LineFor(server.Port(), line));
  }
};

// A lone LF or CR inside a line is a line end to a mail reader: the
// "From " behind it is quoted like that of any line, so the six articles
// stay six messages (the text behind a lone LF used to start a message of
// the server's making), each with its bytes.
TEST_F(MboxRunTest, LoneLineEndsForgeNoMessages) {
  std::vector<Posting> articles = ForgingArticles();
  std::vector<std::string> texts;
  for (const Posting& posting : articles) texts.push_back(posting.wire);
  RunResult result = RunWith(texts);
  ASSERT_EQ(result.status, 0) << result.standardError;
  if (HavePython()) {
    std::vector<MailboxMessage> read = PythonMailbox(OutputPath());
    EXPECT_EQ(read.size(), articles.size());
    for (size_t i = 0; i < std::min(read.size(), articles.size()); ++i) {
      SCOPED_TRACE(articles[i].name);
      EXPECT_EQ(read[i].fromLine, FromLine);
      EXPECT_EQ(read[i].message, articles[i].message)
          << Escaped(read[i].message);
    }
  }
  if (HaveFormail()) {
    std::vector<std::string> pieces = FormailPieces(OutputPath(), dir.Path());
    EXPECT_EQ(pieces.size(), articles.size());
    // formail mends a header line it cannot read by ending the header
    // before it, so only the "From " line and the body are compared.
    for (size_t i = 0; i < std::min(pieces.size(), articles.size()); ++i) {
      SCOPED_TRACE(articles[i].name);
      const std::string& message = articles[i].message;
      std::string body = message.substr(message.find("\n\n") + 2);
      EXPECT_TRUE(pieces[i].starts_with(std::string(FromLine) + "\n"))
          << Escaped(pieces[i]);
      EXPECT_TRUE(pieces[i].ends_with("\n" + body + "\n"))
          << Escaped(pieces[i]);
    }
  }
}

// Appending to an mbox puts what is missing of the empty line that ends
// its last message before the first new one: one LF behind a whole last
// line, two behind a last line that has no line end (which used to run the
// first new "From " line into it), none behind an empty line.
TEST_F(MboxRunTest, AppendedMessagesStayApartFromTheFilesLastOne) {
  struct Case {
    const char* name;
    std::string earlier;
    std::string separator;
  };
  const std::string earlier =
      "From bob@example.org Sun Dec 31 12:00:00 2000\n"
      "Subject: earlier\n\nlast line";
  const Case cases[] = {
      {"ends with the empty line of a message", earlier + "\n\n", ""},
      {"ends with a whole line", earlier + "\n", "\n"},
      {"ends inside a line", earlier, "\n\n"},
      {"empty", "", ""},
  };
  const std::string added = std::string(FromLine) + "\n" + PlainMessage(1) +
                            "\n" + FromLine + "\n" + PlainMessage(2) + "\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(OutputPath(), c.earlier);
    RunResult result = RunWith({PlainWire(1), PlainWire(2)}, {"APPEND"});
    ASSERT_EQ(result.status, 0) << result.standardError;
    std::string expected = c.earlier + c.separator + added;
    EXPECT_EQ(Escaped(result.output.value_or("(none)")), Escaped(expected));
    if (!HavePython()) continue;
    std::vector<MailboxMessage> read = PythonMailbox(OutputPath());
    size_t old = c.earlier.empty() ? 0 : 1;
    ASSERT_EQ(read.size(), old + 2);
    if (old == 1) {
      EXPECT_EQ(read[0].message, "Subject: earlier\n\nlast line\n")
          << Escaped(read[0].message);
    }
    EXPECT_EQ(read[old].message, PlainMessage(1)) << Escaped(read[old].message);
    EXPECT_EQ(read[old + 1].message, PlainMessage(2));
  }
}

// The separator goes with the first new message: a run that appends none,
// or whose first write fails and is cut off again, leaves the file as it
// was.
TEST_F(MboxRunTest, AnAppendThatAddsNothingLeavesTheFileAsItWas) {
  const std::string earlier =
      "From bob@example.org Sun Dec 31 12:00:00 2000\n"
      "Subject: earlier\n\nlast line";
  {
    SCOPED_TRACE("the only article refused");
    WriteFileBytes(OutputPath(), earlier);
    ScriptedServer server({Reply(Greeting), Reply("211 1 1 1 g\r\n"),
                           Reply("423 no such article\r\n")});
    RunResult result =
        Run(LineFor(server.Port(), {"FORMAT=mbox", "COUNTMSG=1", "APPEND"}));
    EXPECT_EQ(Escaped(result.output.value_or("(none)")), Escaped(earlier));
  }
  {
    SCOPED_TRACE("a full disk at the first write");
    WriteFileBytes(OutputPath(), earlier);
    ScriptedServer server({Reply(Greeting), Reply("211 1 1 1 g\r\n"),
                           Reply("220 1 <1@x>\r\n" + PlainWire(1) + ".\r\n")});
    RunOptions options;
    options.fileSizeLimit = earlier.size() + 1;
    RunResult result =
        Run(LineFor(server.Port(), {"FORMAT=mbox", "COUNTMSG=1", "APPEND"}),
            options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Escaped(result.output.value_or("(none)")), Escaped(earlier));
  }
}

}  // namespace
