// A spool written by a run of the program from the local INN server
// (scripts/newsserver), read by Debian's slrn in its spool mode, offline,
// in a pseudo-terminal: what a reader of the spool sees is what the server
// holds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/integration/InnRunFixture.h"
#include "tests/integration/InnServer.h"
#include "tests/integration/RawSession.h"
#include "tests/integration/SlrnSession.h"
#include "tests/integration/SpoolFiles.h"
#include "tests/support/Bytes.h"

namespace {

constexpr const char* SlrnpullProgram = "/usr/bin/slrnpull";
constexpr int Rows = 40;
constexpr int Columns = 132;
// How long slrn may take to draw one screen.
constexpr double DrawSeconds = 10;

// The groups of the spool; local.test also holds what other tests posted.
const std::vector<std::string> Groups = {"local.test", "local.many.07",
                                         "local.many.08"};
// The seeded articles of local.test, numbered from 1 on a new server.
constexpr uint64_t SeededTestArticles = 30;

std::string GroupList(const std::vector<std::string>& groups) {
  std::string list;
  for (const std::string& group : groups)
    list += (list.empty() ? "" : ",") + group;
  return list;
}

class SlrnSpoolTest : public InnRunFixture {
 protected:
  void SetUp() override {
    InnRunFixture::SetUp();
    if (IsSkipped()) return;
    if (!HaveSlrn()) GTEST_SKIP() << SlrnProgram << " is not installed";
    root = dir.File("spool");
  }

  // Fetches the whole of `groups` into the spool in one run, over one
  // connection.
  void FetchSpool(const std::vector<std::string>& groups = Groups) {
    RunResult run = Run(LineFor(
        server.port, {"FORMAT=spool", "COUNTMSG=100000"},
        {.output = root, .group = GroupList(groups), .host = server.host}));
    ASSERT_EQ(run.status, 0) << run.standardError << run.log;
  }

  // The range of `group` that the spool's active file gives.
  void ActiveRange(const std::string& group, uint64_t& low, uint64_t& high) {
    std::istringstream line(ActiveLine(root + "/data/active", group));
    std::string name;
    line >> name >> high >> low;
  }

  // slrn's own files: an slrnrc for the spool (and `extra` lines) and a
  // newsrc that subscribes to every group with nothing read.
  void WriteReaderFiles(const std::string& extra = "") {
    WriteFileBytes(dir.File("slrnrc"),
                   "set server_object \"spool\"\n"
                   "set spool_inn_root \"" +
                       root +
                       "\"\n"
                       "set spool_root \"" +
                       root +
                       "/news\"\n"
                       "set spool_nov_root \"" +
                       root +
                       "/news\"\n"
                       "set spool_active_file \"data/active\"\n"
                       "set read_active 1\n"
                       // Threads in the server's order, opened: the first row
                       // is article 1, its replies below it.
                       "set sorting_method 1\n"
                       "set uncollapse_threads 1\n"
                       "set use_slrnpull 1\n"
                       "set hostname \"ngfetch.test\"\n"
                       "set username \"tester\"\n"
                       "set realname \"ngfetch tests\"\n" +
                       extra);
    std::string newsrc;
    for (const std::string& group : Groups) newsrc += group + ":\n";
    WriteFileBytes(dir.File("newsrc"), newsrc);
  }

  std::string root;
};

// The group list counts every article of each group and shows its
// description, which the run took from the server into the newsgroups
// file; the header overview of local.test shows the seed's subjects and
// authors (and the line count of its longest body), and an article opens
// with its body; slrn leaves by its own keys with status 0.
TEST_F(SlrnSpoolTest, SlrnReadsTheGroupsOffline) {
  FetchSpool();
  if (HasFatalFailure()) return;
  // Article 12 of local.many.07 is crossposted to local.many.08 under the
  // same number: stored once.
  FileStamp crosspost = StampOf(root + "/news/local/many/07/12");
  EXPECT_EQ(crosspost.links, 2u);
  EXPECT_EQ(StampOf(root + "/news/local/many/08/12").inode, crosspost.inode);
  // Other tests post to local.test: its count is what the run found.
  uint64_t low = 0, high = 0;
  ActiveRange("local.test", low, high);
  ASSERT_EQ(low, 1u);
  ASSERT_GE(high, SeededTestArticles);
  const std::string testCount = std::to_string(high - low + 1);
  WriteReaderFiles();

  // slrn takes the descriptions from the spool once, with -d, into a file
  // beside the newsrc, and shows them from then on.
  {
    SlrnSession descriptions(
        {"-i", dir.File("slrnrc"), "-f", dir.File("newsrc"), "-d"}, dir.Path(),
        Rows, Columns);
    ASSERT_TRUE(descriptions.Started());
    EXPECT_TRUE(descriptions.WaitForExit(DrawSeconds)) << descriptions.Screen();
  }

  SlrnSession slrn({"-i", dir.File("slrnrc"), "-f", dir.File("newsrc")},
                   dir.Path(), Rows, Columns);
  ASSERT_TRUE(slrn.Started());
  ASSERT_TRUE(slrn.WaitFor("local.many.08", DrawSeconds)) << slrn.Screen();
  for (const std::string& row :
       {testCount + "  local.test", std::string("40  local.many.07"),
        std::string("40  local.many.08"), std::string("Local test group"),
        std::string("ngfetch tests: one of 50 groups of 40 small")})
    EXPECT_TRUE(slrn.WaitFor(row, 1)) << row << "\n" << slrn.Screen();

  // local.test stands first: a space opens its header overview.
  slrn.Send(" ");
  const std::string allUnread = testCount + "/" + testCount + " unread";
  ASSERT_TRUE(slrn.WaitFor(allUnread, DrawSeconds)) << slrn.Screen();
  // Each row: the body's lines from the overview, the author, the subject
  // (a folded one unfolded); the two replies to article 1 hang below it as
  // a thread, drawn in line-drawing characters.
  for (const char* text :
       {"3:[Seed Robot  ]    Welcome to local.test", "3:[Seed Robot  ]    ##>",
        "7:[Seed Robot  ]    Several paragraphs",
        "27963:[Seed Robot  ]    An article with a 2 MB body",
        "A folded subject line that goes on and continues on a second line",
        "5:[Seed Robot  ]    Ordinary article 30"})
    EXPECT_TRUE(slrn.WaitFor(text, 1)) << text << "\n" << slrn.Screen();

  // Another space opens the article under the cursor: article 1.
  slrn.Send(" ");
  ASSERT_TRUE(slrn.WaitFor("This group holds the articles", DrawSeconds))
      << slrn.Screen();
  const std::string oneRead = std::to_string(high - low) + "/" + testCount;
  EXPECT_TRUE(slrn.WaitFor(oneRead + " unread", 1)) << slrn.Screen();

  slrn.Send("q");
  ASSERT_TRUE(slrn.WaitFor("News Groups:", DrawSeconds)) << slrn.Screen();
  slrn.Send("q");
  ASSERT_TRUE(slrn.WaitFor("really want to quit", DrawSeconds))
      << slrn.Screen();
  slrn.Send("y");
  EXPECT_TRUE(slrn.WaitForExit(DrawSeconds)) << slrn.Screen();
}

// A posting written in slrn offline lands in out.going, and the next run
// with POST sends it: the server holds it under its subject, with the body
// as it was written in the editor, a line that starts with a dot and all.
// Disabled: slrn writes its postings without a Message-ID and with leading
// dots doubled; the run gives them an identifier INN refuses (441), and
// would double the doubled dots again.
TEST_F(SlrnSpoolTest, PostingWrittenInSlrnReachesTheServer) {
  FetchSpool();
  if (HasFatalFailure()) return;
  const std::string editor = dir.File("editor");
  WriteFileBytes(editor,
                 "#!/bin/sh\n"
                 "printf 'Written in slrn.\\n.A line that starts with a "
                 "dot.\\n' >>\"$1\"\n");
  ASSERT_EQ(chmod(editor.c_str(), 0755), 0);
  WriteReaderFiles("set editor_command \"" + editor + " %s\"\n");
  const std::string token = "slrn" + std::to_string(std::time(nullptr)) + "x" +
                            std::to_string(getpid());

  SlrnSession slrn({"-i", dir.File("slrnrc"), "-f", dir.File("newsrc")},
                   dir.Path(), Rows, Columns);
  ASSERT_TRUE(slrn.Started());
  ASSERT_TRUE(slrn.WaitFor("local.many.08", DrawSeconds)) << slrn.Screen();
  // Each step's keys, and what slrn shows once it has taken them. The
  // cursor stands on local.test, the first group; the editor writes the
  // body; the posting is written before the key that quits is read.
  struct Step {
    std::string keys;
    const char* shows;
  } dialogue[] = {
      {"p", "want to post"},
      {"y", "Newsgroup: local.test"},
      {"\r", "Subject:"},
      {"from slrn " + token + "\r", "Post the message?"},
      {"yq", "really want to quit"},
  };
  for (const Step& step : dialogue) {
    slrn.Send(step.keys);
    ASSERT_TRUE(slrn.WaitFor(step.shows, DrawSeconds)) << step.shows << "\n"
                                                       << slrn.Screen();
  }
  slrn.Send("y");
  EXPECT_TRUE(slrn.WaitForExit(DrawSeconds)) << slrn.Screen();

  const std::string outgoing = root + "/out.going";
  std::vector<std::string> waiting;
  for (const auto& entry : std::filesystem::directory_iterator(outgoing))
    if (entry.is_regular_file()) waiting.push_back(entry.path());
  ASSERT_EQ(waiting.size(), 1u) << "slrn wrote no posting into " << outgoing;
  // slrn writes the lines as they travel: the editor's leading dot doubled.
  std::string written = ReadFileBytes(waiting[0]).value_or("");
  EXPECT_NE(written.find("\n..A line that starts with a dot.\n"),
            std::string::npos)
      << written;
  RunResult posted = Run(
      LineFor(server.port, {"FORMAT=spool", "POST"},
              {.output = root, .group = "local.many.07", .host = server.host}));
  EXPECT_EQ(posted.status, 0) << posted.standardError << posted.log;
  EXPECT_EQ(posted.standardError, "");
  std::string article = server.ArticleWithSubject("local.test", token);
  EXPECT_NE(article.find("\n\nWritten in slrn.\n.A line that starts with a "
                         "dot.\n"),
            std::string::npos)
      << "not on the server as written: " << article;
}

// The overview lines of the spool agree with the server's own overview of
// the same articles (OVER) in every field but the byte count, which the
// server takes of the article as it travels, CR LF line ends and doubled
// dots and all, and the spool of its file.
TEST_F(SlrnSpoolTest, OverviewAgreesWithTheServers) {
  FetchSpool();
  if (HasFatalFailure()) return;
  for (const std::string& group : Groups) {
    SCOPED_TRACE(group);
    uint64_t low = 0, high = 0;
    ActiveRange(group, low, high);
    RawSession session(server.host, server.port);
    ASSERT_TRUE(session.Command("GROUP " + group).starts_with("211"));
    std::string over = session.List("OVER " + std::to_string(low) + "-" +
                                    std::to_string(high));
    GroupFiles ours = ReadGroup(root + "/news/" + GroupPath(group));
    std::istringstream lines(over);
    std::string line;
    size_t compared = 0;
    while (std::getline(lines, line)) {
      std::vector<std::string> theirs = TabFields(line);
      ASSERT_GE(theirs.size(), 9u) << line;
      SCOPED_TRACE(theirs[0]);
      auto found = ours.overview.find(theirs[0]);
      ASSERT_NE(found, ours.overview.end());
      const std::vector<std::string>& fields = found->second;
      ASSERT_EQ(fields.size(), 9u);
      for (size_t index : {0, 1, 2, 3, 4, 5, 7, 8})
        EXPECT_EQ(fields[index], theirs[index]) << "field " << index;
      ++compared;
    }
    EXPECT_EQ(compared, ours.overview.size());
  }
}

// slrnpull, pulling the same groups of the same server, writes the same
// spool: the same article files byte for byte, the same active lines and
// the same overview fields, but for what it does differently: it leaves
// the byte and line counts of these articles 0, keeps a .minmax file in
// each group, and stores a crosspost once per group (a copy, not a link).
TEST_F(SlrnSpoolTest, SlrnpullPullsTheSameSpool) {
  if (access(SlrnpullProgram, X_OK) != 0)
    GTEST_SKIP() << SlrnpullProgram << " is not installed";
  // local.test gains the postings of other tests; slrnpull would take its
  // newest articles, not the seeded ones.
  const std::vector<std::string> pulledGroups = {"local.many.07",
                                                 "local.many.08"};
  FetchSpool(pulledGroups);
  if (HasFatalFailure()) return;
  const std::string pulled = dir.File("pulled");
  std::filesystem::create_directory(pulled);
  std::string conf = "default 100 0 0\n";
  for (const std::string& group : pulledGroups) conf += group + "\n";
  WriteFileBytes(pulled + "/slrnpull.conf", conf);
  const std::string command =
      std::string(SlrnpullProgram) + " -d '" + pulled + "' -h " + server.host +
      ":" + std::to_string(server.port) + " --no-post >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0)
      << ReadFileBytes(pulled + "/log").value_or("");

  for (const std::string& group : pulledGroups) {
    SCOPED_TRACE(group);
    const std::string path = GroupPath(group);
    GroupFiles ours = ReadGroup(root + "/news/" + path);
    GroupFiles theirs = ReadGroup(pulled + "/news/" + path);
    EXPECT_EQ(ours.articles.size(), 40u);
    EXPECT_EQ(ours.articles, theirs.articles);
    EXPECT_EQ(ours.overview.size(), theirs.overview.size());
    for (const auto& [number, fields] : ours.overview) {
      SCOPED_TRACE(number);
      auto found = theirs.overview.find(number);
      ASSERT_NE(found, theirs.overview.end());
      const std::vector<std::string>& other = found->second;
      ASSERT_EQ(fields.size(), 9u);
      ASSERT_EQ(other.size(), 9u);
      // The number, Subject, From, Date, Message-ID, References, Xref.
      for (size_t field : {0, 1, 2, 3, 4, 5, 8})
        EXPECT_EQ(fields[field], other[field]) << "field " << field;
      EXPECT_EQ(fields[6], std::to_string(ours.articles[number].size()));
      EXPECT_EQ(other[6] + " " + other[7], "0 0");
    }
    EXPECT_EQ(ActiveLine(root + "/data/active", group),
              ActiveLine(pulled + "/data/active", group));
    EXPECT_TRUE(std::filesystem::exists(pulled + "/news/" + path + "/.minmax"));
  }
  EXPECT_EQ(StampOf(root + "/news/local/many/07/12").links, 2u);
  EXPECT_EQ(StampOf(pulled + "/news/local/many/07/12").links, 1u);
}

}  // namespace
