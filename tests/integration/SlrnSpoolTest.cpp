// A spool written from the local INN server (scripts/newsserver), read by
// Debian's slrn in its spool mode, offline, in a pseudo-terminal: what a
// reader of the spool sees is what the server holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "article/Article.h"
#include "log/Log.h"
#include "nntp/NntpClient.h"
#include "output/SpoolOutput.h"
#include "tests/integration/InnServer.h"
#include "tests/integration/SlrnSession.h"
#include "tests/support/Bytes.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int Rows = 40;
constexpr int Columns = 132;
// How long slrn may take to draw one screen.
constexpr double DrawSeconds = 10;

// A group of the spool and the numbers of it fetched: the seeded ones, so
// that postings of other tests on the same server stay out.
struct SpoolGroup {
  std::string name;
  uint64_t first = 0;
  uint64_t last = 0;
};

const std::vector<SpoolGroup> Groups = {
    {"local.test", 1, 30},
    {"local.many.07", 1, 40},
    {"local.many.08", 1, 40},
};

class SlrnSpoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::optional<InnServer> found = InnServer::FromEnvironment();
    if (!found)
      GTEST_SKIP() << "NEWSSERVER_HOST is not set (see scripts/newsserver env)";
    if (!HaveSlrn()) GTEST_SKIP() << SlrnProgram << " is not installed";
    server = *found;
    savedLogPath = LogFilePath;
    LogFilePath = dir.File("error.log");
    root = dir.File("spool");
    std::filesystem::create_directory(root);
  }

  void TearDown() override {
    if (!savedLogPath.empty()) LogFilePath = savedLogPath;
  }

  // Fetches the groups into the spool, article by article, through one
  // connection; the numbers a crosspost was linked under are not fetched.
  void FetchSpool() {
    NntpClient client;
    client.server = server.host;
    client.port = server.port;
    ASSERT_EQ(client.Connect(), 1);
    std::set<std::string> names;
    for (const SpoolGroup& group : Groups) names.insert(group.name);
    SpoolOutput spool;
    ASSERT_TRUE(spool.Open(root, names).Ok());
    for (const SpoolGroup& group : Groups) {
      ASSERT_EQ(client.Group(group.name), 1) << group.name;
      ASSERT_TRUE(spool.BeginGroup(group.name).Ok());
      for (uint64_t number = group.first; number <= group.last; ++number) {
        if (spool.Holds(number)) continue;
        client.currentArticle = number;
        Article article = client.GetArticle(nullptr);
        ASSERT_EQ(article.state, Complete) << group.name << " " << number;
        ASSERT_TRUE(spool.Write(number, article).Ok());
        ++fetched;
      }
      ASSERT_TRUE(spool.EndGroup(group.last).Ok());
    }
    ASSERT_TRUE(spool.Close().Ok());
    client.Quit();
    client.socketBase->shutdown(client.sock, BSD_SHUT_RDWR);
    client.socketBase->CloseSocket(client.sock);
    linked = spool.Linked();
  }

  // slrn's own files: an slrnrc for the spool and a newsrc that subscribes
  // to every group with nothing read.
  void WriteReaderFiles() {
    WriteFileBytes(dir.File("slrnrc"),
                   "set server_object \"spool\"\n"
                   "set spool_inn_root \"" + root + "\"\n"
                   "set spool_root \"" + root + "/news\"\n"
                   "set spool_nov_root \"" + root + "/news\"\n"
                   "set spool_active_file \"data/active\"\n"
                   "set read_active 1\n"
                   // Threads in the server's order, opened: the first row
                   // is article 1, its replies below it.
                   "set sorting_method 1\n"
                   "set uncollapse_threads 1\n"
                   "set use_slrnpull 1\n"
                   "set hostname \"ngfetch.test\"\n"
                   "set username \"tester\"\n"
                   "set realname \"ngfetch tests\"\n");
    std::string newsrc;
    for (const SpoolGroup& group : Groups) newsrc += group.name + ":\n";
    WriteFileBytes(dir.File("newsrc"), newsrc);
  }

  InnServer server;
  TempDir dir;
  std::string root;
  std::string savedLogPath;
  int fetched = 0;
  uint64_t linked = 0;
};

// The group list counts every article of each group, the header overview
// of local.test shows the seed's subjects and authors (and the line count
// of its longest body), and an article opens with its body; slrn leaves
// by its own keys with status 0.
TEST_F(SlrnSpoolTest, SlrnReadsTheGroupsOffline) {
  FetchSpool();
  if (HasFatalFailure()) return;
  // Article 12 of local.many.07 is crossposted to local.many.08 under the
  // same number: stored once, fetched once.
  EXPECT_EQ(linked, 1u);
  EXPECT_EQ(fetched, 30 + 40 + 40 - 1);
  WriteReaderFiles();

  SlrnSession slrn({"-i", dir.File("slrnrc"), "-f", dir.File("newsrc")},
                   dir.Path(), Rows, Columns);
  ASSERT_TRUE(slrn.Started());
  ASSERT_TRUE(slrn.WaitFor("local.many.08", DrawSeconds)) << slrn.Screen();
  for (const char* row : {"30  local.test", "40  local.many.07",
                          "40  local.many.08"})
    EXPECT_TRUE(slrn.WaitFor(row, 1)) << row << "\n" << slrn.Screen();

  // local.test stands first: a space opens its header overview.
  slrn.Send(" ");
  ASSERT_TRUE(slrn.WaitFor("30/30 unread", DrawSeconds)) << slrn.Screen();
  // Each row: the body's lines from the overview, the author, the subject
  // (a folded one unfolded); the two replies to article 1 hang below it as
  // a thread, drawn in line-drawing characters.
  for (const char* text :
       {"3:[Seed Robot  ]    Welcome to local.test",
        "3:[Seed Robot  ]    ##>", "7:[Seed Robot  ]    Several paragraphs",
        "27963:[Seed Robot  ]    An article with a 2 MB body",
        "A folded subject line that goes on and continues on a second line",
        "5:[Seed Robot  ]    Ordinary article 30"})
    EXPECT_TRUE(slrn.WaitFor(text, 1)) << text << "\n" << slrn.Screen();

  // Another space opens the article under the cursor: article 1.
  slrn.Send(" ");
  ASSERT_TRUE(slrn.WaitFor("This group holds the articles", DrawSeconds))
      << slrn.Screen();
  EXPECT_TRUE(slrn.WaitFor("29/30 unread", 1)) << slrn.Screen();

  slrn.Send("q");
  ASSERT_TRUE(slrn.WaitFor("News Groups:", DrawSeconds)) << slrn.Screen();
  slrn.Send("q");
  ASSERT_TRUE(slrn.WaitFor("really want to quit", DrawSeconds))
      << slrn.Screen();
  slrn.Send("y");
  EXPECT_TRUE(slrn.WaitForExit(DrawSeconds)) << slrn.Screen();
}

}  // namespace
