// A spool written from the local INN server (scripts/newsserver), read by
// Debian's slrn in its spool mode, offline, in a pseudo-terminal: what a
// reader of the spool sees is what the server holds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "article/Article.h"
#include "log/Log.h"
#include "nntp/NntpClient.h"
#include "output/NewsgroupsFile.h"
#include "output/SpoolOutput.h"
#include "tests/integration/InnServer.h"
#include "tests/integration/RawSession.h"
#include "tests/integration/SlrnSession.h"
#include "tests/support/Bytes.h"
#include "tests/support/TempDir.h"

namespace {

constexpr const char* SlrnpullProgram = "/usr/bin/slrnpull";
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

// The article files of a group's directory by number, and its overview
// lines by number, each cut at its TABs.
struct GroupFiles {
  std::map<std::string, std::string> articles;
  std::map<std::string, std::vector<std::string>> overview;
};

// The fields of an overview line, parted at its TABs.
std::vector<std::string> TabFields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream parts(line);
  std::string field;
  while (std::getline(parts, field, '\t')) fields.push_back(field);
  return fields;
}

// The directory of `group` below a spool's news directory.
std::string GroupPath(std::string group) {
  for (char& c : group)
    if (c == '.') c = '/';
  return group;
}

GroupFiles ReadGroup(const std::string& directory) {
  GroupFiles files;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(directory, error)) {
    std::string name = entry.path().filename();
    if (name.starts_with(".")) continue;
    files.articles[name] = ReadFileBytes(entry.path()).value_or("(missing)");
  }
  std::istringstream lines(
      ReadFileBytes(directory + "/.overview").value_or(""));
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields = TabFields(line);
    if (!fields.empty()) files.overview[fields[0]] = fields;
  }
  return files;
}

// The active line of `group` in the file at `path`, without its LF.
std::string ActiveLine(const std::string& path, const std::string& group) {
  std::istringstream lines(ReadFileBytes(path).value_or(""));
  std::string line;
  while (std::getline(lines, line))
    if (line.starts_with(group + " ")) return line;
  return "(none)";
}

nlink_t LinksOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_nlink : 0;
}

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

  // Gives the groups of the spool their descriptions from LIST NEWSGROUPS
  // in ROOT/data/newsgroups. The server may part a name from its
  // description by more than one blank.
  void WriteDescriptions() {
    RawSession session(server.host, server.port);
    std::istringstream lines(session.List("LIST NEWSGROUPS local.*"));
    NewsgroupsFile newsgroups;
    ASSERT_TRUE(newsgroups.Read(root + "/data/newsgroups").Ok());
    std::string line;
    while (std::getline(lines, line)) {
      size_t blank = line.find_first_of(" \t");
      if (blank == std::string::npos) continue;
      std::string name = line.substr(0, blank);
      size_t text = line.find_first_not_of(" \t", blank);
      for (const SpoolGroup& group : Groups) {
        if (group.name == name)
          newsgroups.Set(name,
                         text == std::string::npos ? "" : line.substr(text));
      }
    }
    ASSERT_TRUE(newsgroups.Write().Ok());
  }

  // slrn's own files: an slrnrc for the spool and a newsrc that subscribes
  // to every group with nothing read.
  void WriteReaderFiles() {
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

// The group list counts every article of each group and shows its
// description from the newsgroups file, the header overview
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
  WriteDescriptions();
  if (HasFatalFailure()) return;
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
  for (const char* row :
       {"30  local.test", "40  local.many.07", "40  local.many.08",
        "Local test group", "ngfetch tests: one of 50 groups of 40 small"})
    EXPECT_TRUE(slrn.WaitFor(row, 1)) << row << "\n" << slrn.Screen();

  // local.test stands first: a space opens its header overview.
  slrn.Send(" ");
  ASSERT_TRUE(slrn.WaitFor("30/30 unread", DrawSeconds)) << slrn.Screen();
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
  EXPECT_TRUE(slrn.WaitFor("29/30 unread", 1)) << slrn.Screen();

  slrn.Send("q");
  ASSERT_TRUE(slrn.WaitFor("News Groups:", DrawSeconds)) << slrn.Screen();
  slrn.Send("q");
  ASSERT_TRUE(slrn.WaitFor("really want to quit", DrawSeconds))
      << slrn.Screen();
  slrn.Send("y");
  EXPECT_TRUE(slrn.WaitForExit(DrawSeconds)) << slrn.Screen();
}

// The overview lines of the spool agree with the server's own overview of
// the same articles (OVER) in every field but the byte count, which the
// server takes of the article as it travels, CR LF line ends and doubled
// dots and all, and the spool of its file.
TEST_F(SlrnSpoolTest, OverviewAgreesWithTheServers) {
  FetchSpool();
  if (HasFatalFailure()) return;
  for (const SpoolGroup& group : Groups) {
    SCOPED_TRACE(group.name);
    RawSession session(server.host, server.port);
    ASSERT_TRUE(session.Command("GROUP " + group.name).starts_with("211"));
    std::string over = session.List("OVER " + std::to_string(group.first) +
                                    "-" + std::to_string(group.last));
    GroupFiles ours = ReadGroup(root + "/news/" + GroupPath(group.name));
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
  FetchSpool();
  if (HasFatalFailure()) return;
  // local.test gains the postings of other tests; slrnpull would take its
  // newest articles, not the seeded ones.
  const std::vector<std::string> pulledGroups = {"local.many.07",
                                                 "local.many.08"};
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
  EXPECT_EQ(LinksOf(root + "/news/local/many/07/12"), 2u);
  EXPECT_EQ(LinksOf(pulled + "/news/local/many/07/12"), 1u);
}

}  // namespace
