// The client's operations on a connection to the local INN server
// (scripts/newsserver), checked against the server's own records.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "article/Article.h"
#include "cli/SendPostings.h"
#include "log/Log.h"
#include "nntp/ActiveList.h"
#include "nntp/Buffers.h"
#include "nntp/NntpClient.h"
#include "nntp/Wildmat.h"
#include "output/SpoolLayout.h"
#include "platform/File.h"
#include "tests/integration/InnServer.h"
#include "tests/integration/RawSession.h"
#include "tests/nntp/FixedSources.h"
#include "tests/support/Bytes.h"
#include "tests/support/TempDir.h"

namespace {

// The only group readers.conf keeps from a reader who has not logged in.
constexpr char HiddenGroup[] = "local.private";
// How often a list is taken again when a posting changed the active file
// meanwhile.
constexpr int SteadyAttempts = 5;

// The lines of `active` that an anonymous reader may see, each with CR LF.
std::string VisibleLines(const std::string& active) {
  std::istringstream in(active);
  std::string visible;
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(std::string(HiddenGroup) + " ")) continue;
    visible += line + "\r\n";
  }
  return visible;
}

// Runs in a directory of its own ("Vemb2.txt" is written to the current
// one) with a connected client that logs into that directory.
class InnClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::optional<InnServer> found = InnServer::FromEnvironment();
    if (!found)
      GTEST_SKIP() << "NEWSSERVER_HOST is not set (see scripts/newsserver env)";
    server = *found;
    savedLogPath = LogFilePath;
    LogFilePath = dir.File("error.log");
    std::error_code error;
    savedDirectory = std::filesystem::current_path(error);
    std::filesystem::current_path(dir.Path(), error);
    ASSERT_FALSE(error) << error.message();
    client.server = server.host;
    client.port = server.port;
    ASSERT_EQ(client.Connect(), 1);
    connected = true;
  }

  void TearDown() override {
    if (connected) {
      client.socketBase->shutdown(client.sock, BSD_SHUT_RDWR);
      client.socketBase->CloseSocket(client.sock);
    }
    if (!savedDirectory.empty()) {
      std::error_code error;
      std::filesystem::current_path(savedDirectory, error);
    }
    if (!savedLogPath.empty()) LogFilePath = savedLogPath;
  }

  std::string Log() { return ReadFileBytes(LogFilePath).value_or(""); }

  InnServer server;
  TempDir dir;
  NntpClient client;
  bool connected = false;
  std::string savedLogPath;
  std::filesystem::path savedDirectory;
};

// A posting reaches the server with our Subject, our Message-ID and the
// body lines as given, dot lines included, and comes back by its ID as the
// server stores it.
TEST_F(InnClientTest, PostedArticleComesBackByItsMessageId) {
  // With the clock and the random source fixed, Post generates the ID that
  // GenerateMessageId gives here. The real time and a fresh random value
  // keep the ID new on every run: a posting stays on the server.
  FixedSources sources(std::time(nullptr),
                       static_cast<int>(std::random_device{}() & 0x7FFFFFFF));
  client.email = "tester@ngfetch.test";
  client.fullName = "ngfetch tests";
  client.organization = "ngfetch test suite";
  client.recipient = "tester@ngfetch.test";
  const std::string messageId = client.GenerateMessageId();
  const std::string subject =
      "Subject: ngfetch posting " + messageId.substr(1, messageId.size() - 2);
  const std::vector<std::string> lines = {
      "First line.", ".a line that starts with a dot", "..", ".", "Last line."};
  Article article;
  article.header.AddLine(subject);
  for (const std::string& line : lines) article.body.AddLine(line);

  EXPECT_EQ(client.Post("local.test", article), 0);
  EXPECT_EQ(std::string(replyBuffer).substr(0, 3), "240") << replyBuffer;
  EXPECT_EQ(Log(), "");

  Article fetched =
      client.GetArticle(messageId.substr(1, messageId.size() - 2).c_str());
  ASSERT_EQ(fetched.state, Complete) << fetched.reply;
  EXPECT_EQ(fetched.header.Field("Subject", ""), subject);
  EXPECT_EQ(fetched.header.Field("Message-ID", ""), "Message-ID: " + messageId);
  // Lines come back as they travel, a leading dot doubled. The end mark
  // goes out behind the last line's own CR LF, so one empty line follows.
  std::vector<std::string> expected;
  for (const std::string& line : lines)
    expected.push_back(line.starts_with(".") ? "." + line : line);
  expected.push_back("");
  EXPECT_EQ(std::vector<std::string>(fetched.body.lines.begin(),
                                     fetched.body.lines.end()),
            expected);

  std::string token = server.TokenOf(messageId);
  ASSERT_FALSE(token.empty()) << messageId << " is not in the server's history";
  std::ostringstream written;
  fetched.Write(written);
  EXPECT_EQ(Escaped(written.str()), Escaped(server.Stored(token, false)));
}

// An article posted as written keeps its own header and lines (stored as
// they travelled, a leading dot doubled); posted again it is refused, since
// its Message-ID is taken, and the session stays in step.
TEST_F(InnClientTest, ArticlePostedAsWrittenIsStoredAsWritten) {
  std::string id = "<as-written." + std::to_string(std::time(nullptr)) + "." +
                   std::to_string(std::random_device{}()) + "@ngfetch.test>";
  const std::string text =
      "From: tester@ngfetch.test\r\n"
      "Newsgroups: local.test\r\n"
      "Subject: posted as written\r\n"
      "Message-ID: " +
      id +
      "\r\n"
      "\r\n"
      ".a line that starts with a dot\r\n"
      "last line\r\n";
  bool went = false;
  EXPECT_EQ(client.PostText(text, went), 240) << replyBuffer;
  EXPECT_EQ(Log(), "");
  std::string token = server.TokenOf(id);
  ASSERT_FALSE(token.empty()) << id << " is not in the server's history";
  std::string stored = server.Stored(token, false);
  EXPECT_NE(stored.find("Subject: posted as written\r\n"), std::string::npos)
      << Escaped(stored);
  EXPECT_NE(stored.find("\r\n\r\n..a line that starts with a dot\r\n"
                        "last line\r\n"),
            std::string::npos)
      << Escaped(stored);

  EXPECT_EQ(client.PostText(text, went), 441) << replyBuffer;
  EXPECT_FALSE(client.connectionLost);
}

// Postings written offline go to the server oldest first: one for a group
// that takes postings is stored and its file goes, one for a group that
// does not is refused and moves to rejects/.
TEST_F(InnClientTest, OfflinePostingsReachTheServerOrTheRejects) {
  SpoolLayout layout(dir.Path());
  ASSERT_TRUE(layout.MakeTree().Ok());
  std::string id = "<offline." + std::to_string(std::time(nullptr)) + "." +
                   std::to_string(std::random_device{}()) + "@ngfetch.test>";
  std::string taken = layout.OutgoingDirectory() + "/taken";
  std::string refused = layout.OutgoingDirectory() + "/refused";
  ASSERT_TRUE(ReplaceFile(taken,
                          "From: tester@ngfetch.test\nNewsgroups: local.test\n"
                          "Subject: offline\nMessage-ID: " +
                              id + "\n\nwritten offline\n",
                          -1)
                  .Ok());
  ASSERT_TRUE(
      ReplaceFile(refused,
                  "From: tester@ngfetch.test\nNewsgroups: local.nowhere\n"
                  "Subject: offline\n\nnot here\n",
                  -1)
          .Ok());
  ASSERT_TRUE(SetModifiedTime(taken, std::time(nullptr) - 60).Ok());
  client.email = "tester@ngfetch.test";
  PostingReport report = SendPostings(client, OutgoingQueue(layout));
  EXPECT_EQ(report.sent, 1u);
  EXPECT_EQ(report.rejected, 1u);
  EXPECT_FALSE(client.connectionLost);
  ASSERT_EQ(report.said.size(), 1u);
  EXPECT_TRUE(report.said[0].starts_with("posting " + refused + " refused: 4"))
      << report.said[0];
  EXPECT_FALSE(std::filesystem::exists(taken));
  EXPECT_TRUE(std::filesystem::exists(layout.RejectsDirectory() + "/refused"));
  EXPECT_FALSE(server.TokenOf(id).empty()) << id << " is not on the server";
}

// LIST gives the server's active file as far as an anonymous reader may
// see it: "group high low flag" lines, between the status line and ".".
TEST_F(InnClientTest, GroupListIsTheVisiblePartOfTheActiveFile) {
  const std::string dump = dir.File("groups.txt");
  for (int attempt = 0; attempt < SteadyAttempts; ++attempt) {
    std::string before = server.ActiveFile();
    ASSERT_EQ(client.ListGroups(dump.c_str()), 1);
    if (server.ActiveFile() != before) continue;
    std::string listed = ReadFileBytes(dump).value_or("");
    size_t statusEnd = listed.find("\r\n");
    ASSERT_NE(statusEnd, std::string::npos);
    EXPECT_EQ(listed.substr(0, 4), "215 ");
    EXPECT_EQ(Escaped(listed.substr(statusEnd + 2)),
              Escaped(VisibleLines(before) + ".\r\n"));
    EXPECT_EQ(Log(), "");
    return;
  }
  ADD_FAILURE() << "the active file kept changing";
}

// LIST ACTIVE with a wildmat gives the groups the server matched: those of
// the active file that an anonymous reader may see, with their counters
// and flags.
TEST_F(InnClientTest, ListActiveGivesTheMatchingGroups) {
  for (int attempt = 0; attempt < SteadyAttempts; ++attempt) {
    std::string before = server.ActiveFile();
    ActiveList list;
    ASSERT_EQ(client.ListActive("local.*", list), 1);
    if (server.ActiveFile() != before) continue;
    std::string expected;
    std::istringstream visible(VisibleLines(before));
    std::string name, status;
    uint64_t high = 0, low = 0;
    while (visible >> name >> high >> low >> status) {
      if (name.starts_with("local.")) {
        expected += name + " " + std::to_string(high) + " " +
                    std::to_string(low) + " " + status + "\n";
      }
    }
    std::string listed;
    for (const ActiveGroup& group : list.groups) {
      listed += group.name + " " + std::to_string(group.high) + " " +
                std::to_string(group.low) + " " + group.status + "\n";
    }
    EXPECT_NE(expected.find("local.test "), std::string::npos);
    EXPECT_EQ(listed, expected);
    EXPECT_TRUE(list.matchedByServer);
    EXPECT_TRUE(list.unsafeNames.empty());
    EXPECT_EQ(Log(), "");
    return;
  }
  ADD_FAILURE() << "the active file kept changing";
}

// The server's own matching and ours agree: the names it sends for a
// wildmat are those of its whole list that the wildmat matches here.
TEST_F(InnClientTest, ServerMatchesWildmatsAsWeDo) {
  ActiveList whole;
  ASSERT_EQ(client.ListActive("", whole), 1);
  ASSERT_FALSE(whole.groups.empty());
  const char* wildmats[] = {"local.*,!local.big", "local.[be]*",
                            "local.?est",         "*,!local.*",
                            "local.[^t]*",        "!local.test,local.*",
                            "local.*,!local.*",   "local.test,local.e*"};
  for (const char* wildmat : wildmats) {
    SCOPED_TRACE(wildmat);
    std::string expected;
    for (const ActiveGroup& group : whole.groups) {
      if (WildmatMatches(wildmat, group.name)) expected += group.name + "\n";
    }
    ActiveList matched;
    ASSERT_EQ(client.ListActive(wildmat, matched), 1);
    EXPECT_TRUE(matched.matchedByServer);
    std::string listed;
    for (const ActiveGroup& group : matched.groups) {
      listed += group.name + "\n";
    }
    EXPECT_EQ(listed, expected);
  }
  EXPECT_EQ(Log(), "");
}

// LIST NEWSGROUPS gives the descriptions the seed gave the groups, read
// behind INN's TABs, for the groups the wildmat names and no others.
TEST_F(InnClientTest, ListNewsgroupsGivesTheSeededDescriptions) {
  auto byName = [](const GroupDescription& a, const GroupDescription& b) {
    return a.name < b.name;
  };
  std::vector<GroupDescription> groups;
  ASSERT_EQ(client.ListNewsgroups("local.many.*", groups), 1);
  std::vector<GroupDescription> expected;
  for (int n = 1; n <= 50; ++n) {
    std::string name = std::to_string(n);
    expected.push_back({"local.many." + std::string(n < 10 ? "0" : "") + name,
                        "ngfetch tests: one of 50 groups of 40 small "
                        "articles."});
  }
  std::sort(groups.begin(), groups.end(), byName);
  EXPECT_EQ(groups, expected);

  ASSERT_EQ(client.ListNewsgroups("local.big,local.test", groups), 1);
  ASSERT_EQ(groups.size(), 2u);
  std::sort(groups.begin(), groups.end(), byName);
  const GroupDescription big = {"local.big",
                                "ngfetch tests: 2000 small articles."};
  EXPECT_EQ(groups[0], big);
  EXPECT_EQ(groups[1].name, "local.test");
  // INN may write a line with a run of TABs; none of them is the text.
  ASSERT_FALSE(groups[1].description.empty());
  EXPECT_NE(groups[1].description.front(), '\t');
  EXPECT_NE(groups[1].description.back(), '\t');
  EXPECT_EQ(Log(), "");
  EXPECT_FALSE(client.connectionLost);
}

// STAT's reply is written as the server sent it, found or not; a number
// outside the group's counters is never sent.
TEST_F(InnClientTest, StatWritesTheServersReply) {
  std::vector<InnServer::Seeded> seeded = server.SeededArticles("local.test");
  ASSERT_FALSE(seeded.empty());
  ASSERT_EQ(client.Group("local.test"), 1);
  const uint64_t last = client.lastArticle;
  struct Case {
    const char* name;
    uint64_t number;
    uint64_t lastArticle;  // the client's counter during the call
    int32_t result;
    const char* code;  // of the reply that is written; null: nothing written
    const char* log;
  } cases[] = {
      {"a seeded article", seeded.front().number, last, 1, "223", ""},
      {"a number the server lacks", last + 1000, last + 1000, 1, "423", ""},
      {"a number past the group", last + 1000, last, 0, nullptr, "no LHave\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(dir.File("Vemb2.txt"), "old");
    WriteFileBytes(LogFilePath, "");
    client.currentArticle = c.number;
    client.lastArticle = c.lastArticle;
    EXPECT_EQ(client.StatArticle(), c.result);
    std::string expected;
    if (c.code != nullptr) {
      RawSession session(server.host, server.port);
      session.Command("GROUP local.test");
      expected = session.Command("STAT " + std::to_string(c.number));
      EXPECT_TRUE(expected.starts_with(c.code)) << Escaped(expected);
    }
    EXPECT_EQ(ReadFileBytes(dir.File("Vemb2.txt")), expected);
    EXPECT_EQ(Log(), c.log);
  }
}

}  // namespace
