// An mbox written from tricky articles, read back by two independent mail
// readers: Python's mailbox module and formail (Debian's procmail).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "output/MboxForm.h"
#include "tests/article/WireArticle.h"
#include "tests/support/Bytes.h"
#include "tests/support/MailReaders.h"
#include "tests/support/TempDir.h"

namespace {

constexpr std::time_t FetchTime = 978339600;

// One article as its poster wrote it (LF line ends, no dot-stuffing).
struct Posted {
  const char* name;
  std::string header;  // the header lines, each with its LF
  std::string body;    // the body lines, each with its LF
  bool headerOnly = false;
  std::string fromLine;
};

std::vector<Posted> TrickyArticles() {
  std::string latin2 = "Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb1 ja\xbc\xf1";
  return {
      {"From lines and dots",
       "From: Ann <ann@example.org>\nSubject: From here to there\n"
       "Message-ID: <1@example.org>\nDate: Mon, 1 Jan 2001 10:00:00 +0100\n",
       "From the start\n>From a quote\n>>From deeper\nFrom\n.\n..\n.From\n"
       "\nFrom ann@example.org Mon Jan  1 09:00:00 2001\n\n\n",
       false, "From ann@example.org Mon Jan  1 09:00:00 2001"},
      {"no sender, unreadable date, folded field",
       "Subject: a folded\n\tsubject line\nMessage-ID: <2@example.org>\n"
       "Date: some day\nX-Long: " +
           std::string(3000, 'x') + "\n",
       "\t tab first\n" + latin2 + "\n" + std::string(10000, 'y') + "\n", false,
       "From MAILER-DAEMON Mon Jan  1 09:00:00 2001"},
      {"empty body",
       "From: bob@example.org (Bob)\nMessage-ID: <3@example.org>\n", "", false,
       "From bob@example.org Mon Jan  1 09:00:00 2001"},
      {"headers only",
       "From: \"Carol, <c>\" <carol@example.org>\nMessage-ID: <4@example.org>\n"
       "Date: Sat, 29 Feb 2020 23:59:59 -0000\n",
       "", true, "From carol@example.org Sat Feb 29 23:59:59 2020"},
      {"body of empty lines",
       "From: dan@example.org\nMessage-ID: <5@example.org>\n", "\n\n\n", false,
       "From dan@example.org Mon Jan  1 09:00:00 2001"},
  };
}

// The reply text a server sends for the article: CR LF ends, a leading dot
// doubled, the dot mark.
std::string WireText(const Posted& posted) {
  std::string wire;
  auto addLines = [&](const std::string& lines) {
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with('.')) wire += '.';
      wire += line + "\r\n";
    }
  };
  addLines(posted.header);
  if (!posted.headerOnly) {
    wire += "\r\n";
    addLines(posted.body);
  }
  return wire + ".\r\n";
}

std::string MboxOf(const std::vector<Posted>& articles) {
  std::ostringstream out;
  for (const Posted& posted : articles) {
    if (posted.headerOnly) {
      WriteMboxMessage(WireHeader(WireText(posted)), FetchTime, out);
    } else {
      WriteMboxMessage(WireArticle(WireText(posted)), FetchTime, out);
    }
  }
  return out.str();
}

// What an mboxrd reader makes of a message: one '>' off each line that is
// "From " after one or more '>'.
std::string Unquoted(const std::string& message) {
  std::string text;
  std::istringstream in(message);
  for (std::string line; std::getline(in, line);) {
    size_t quotes = line.find_first_not_of('>');
    if (quotes != std::string::npos && quotes > 0 &&
        line.compare(quotes, 5, "From ") == 0) {
      line.erase(0, 1);
    }
    text += line + '\n';
  }
  return text;
}

std::string Message(const Posted& posted) {
  return posted.header + "\n" + posted.body;
}

class MboxReadBackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    articles = TrickyArticles();
    mboxPath = dir.File("articles.mbox");
    WriteFileBytes(mboxPath, MboxOf(articles));
  }

  TempDir dir;
  std::vector<Posted> articles;
  std::string mboxPath;
};

// Every article comes back from Python's mailbox whole: the sender and
// date of its "From " line, and header and body equal to what was posted.
TEST_F(MboxReadBackTest, PythonsMailboxReadsEveryArticleBack) {
  if (!HavePython()) GTEST_SKIP() << PythonProgram << " is missing";
  std::vector<MailboxMessage> read = PythonMailbox(mboxPath);
  ASSERT_EQ(read.size(), articles.size());
  for (size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(articles[i].name);
    EXPECT_EQ(read[i].fromLine, articles[i].fromLine);
    EXPECT_EQ(Unquoted(read[i].message), Message(articles[i]))
        << Escaped(read[i].message);
    std::string messageId = "<";
    messageId += std::to_string(i + 1) + "@example.org>";
    EXPECT_EQ(read[i].messageId, messageId);
  }
}

// formail -s splits the file at the same places: each piece is the "From "
// line, the article and the empty line that ends a message.
TEST_F(MboxReadBackTest, FormailSplitsEveryArticleBack) {
  if (!HaveFormail()) {
    GTEST_SKIP() << "formail (Debian package procmail) is missing";
  }
  std::vector<std::string> pieces = FormailPieces(mboxPath, dir.Path());
  ASSERT_EQ(pieces.size(), articles.size());
  for (size_t i = 0; i < articles.size(); ++i) {
    SCOPED_TRACE(articles[i].name);
    const std::string& piece = pieces[i];
    size_t firstLine = piece.find('\n');
    ASSERT_NE(firstLine, std::string::npos);
    EXPECT_EQ(piece.substr(0, firstLine), articles[i].fromLine);
    ASSERT_TRUE(piece.ends_with("\n\n")) << Escaped(piece);
    std::string message =
        piece.substr(firstLine + 1, piece.size() - firstLine - 2);
    EXPECT_EQ(Unquoted(message), Message(articles[i])) << Escaped(message);
  }
}

}  // namespace
