// Whole runs of the program into a news spool from the local INN server
// (scripts/newsserver): the groups, their crossposts, a second run, the
// postings written offline and the expiry, checked against the server's
// seed and its own replies.
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/File.h"
#include "tests/integration/InnRunFixture.h"
#include "tests/integration/InnServer.h"
#include "tests/integration/RawSession.h"
#include "tests/integration/RecordingRelay.h"
#include "tests/integration/SpoolFiles.h"

namespace {

// The seed's 50 small groups, 40 articles each, eight of them crossposted.
constexpr char ManyPattern[] = "local.many.*";
constexpr int ManyGroups = 50;
constexpr uint64_t ManyCount = 40;
// More than any group of the seed holds: the whole group.
constexpr char WholeGroups[] = "COUNTMSG=100000";
constexpr char ManyDescription[] =
    "ngfetch tests: one of 50 groups of 40 small articles.";
constexpr int64_t Day = 24 * 60 * 60;
// The body of the postings written offline.
constexpr char PostedBody[] = "Written offline.\nA second line.\n";

std::string ManyGroup(int n) {
  return std::string("local.many.") + (n < 10 ? "0" : "") + std::to_string(n);
}

// The numbers of the article files of a group's directory, and those its
// overview names.
std::set<uint64_t> Numbers(const std::map<std::string, std::string>& files) {
  std::set<uint64_t> numbers;
  for (const auto& [name, text] : files) numbers.insert(std::stoull(name));
  return numbers;
}
std::set<uint64_t> Numbers(
    const std::map<std::string, std::vector<std::string>>& overview) {
  std::set<uint64_t> numbers;
  for (const auto& [name, fields] : overview) numbers.insert(std::stoull(name));
  return numbers;
}

std::set<uint64_t> Range(uint64_t low, uint64_t high) {
  std::set<uint64_t> numbers;
  for (uint64_t n = low; n <= high; ++n) numbers.insert(n);
  return numbers;
}

// "group high low flag" read into its fields, the numbers as numbers, so
// that padding does not count.
std::string ActiveFields(const std::string& line) {
  std::istringstream in(line);
  std::string group, flag;
  uint64_t high = 0, low = 0;
  if (!(in >> group >> high >> low >> flag)) return "(unreadable) " + line;
  return group + " " + std::to_string(high) + " " + std::to_string(low) + " " +
         flag;
}

// Only the stamps of the article files: the overview and the files of
// ROOT/data may be written again with the same bytes.
std::map<std::string, FileStamp> ArticleStamps(const std::string& news) {
  std::map<std::string, FileStamp> stamps = StampsBelow(news);
  std::erase_if(stamps, [](const auto& entry) {
    return std::filesystem::path(entry.first).filename().string()[0] == '.';
  });
  return stamps;
}

// How many ARTICLE commands a session's bytes hold.
size_t ArticleRequests(const std::string& sent) {
  std::istringstream lines(sent);
  size_t count = 0;
  std::string line;
  while (std::getline(lines, line)) count += line.starts_with("ARTICLE ");
  return count;
}

// The paths whose stamps differ between `before` and `after`, one a line.
std::string Changed(const std::map<std::string, FileStamp>& before,
                    const std::map<std::string, FileStamp>& after) {
  std::string changed;
  for (const auto& [path, stamp] : before) {
    auto found = after.find(path);
    if (found == after.end()) {
      changed += path + " gone\n";
    } else if (!(found->second == stamp)) {
      changed += path + " written again\n";
    }
  }
  for (const auto& [path, stamp] : after) {
    if (!before.contains(path)) changed += path + " new\n";
  }
  return changed;
}

class InnSpoolRunTest : public InnRunFixture {
 protected:
  void SetUp() override {
    InnRunFixture::SetUp();
    root = dir.File("spool");
  }

  // A run into the spool from the server, or through a relay on `port`.
  RunResult RunSpool(const std::string& groups,
                     std::vector<std::string> extra = {}, int port = 0) {
    extra.insert(extra.begin(), "FORMAT=spool");
    return Run(LineFor(port != 0 ? port : server.port, extra,
                       {.output = root, .group = groups, .host = server.host}));
  }

  std::string News() const { return root + "/news"; }
  std::string GroupDirectory(const std::string& group) const {
    return News() + "/" + GroupPath(group);
  }
  std::string Active() const { return root + "/data/active"; }
  std::string Outgoing() const { return root + "/out.going"; }

  // Writes a posting into out.going as a reader does offline: LF line
  // ends, no Message-ID unless one is given, and `body` (PostedBody when
  // empty); its file was last changed `age` seconds ago.
  void WritePosting(const std::string& name, const std::string& group,
                    const std::string& subject, int64_t age,
                    const std::string& messageId = "",
                    const std::string& body = "") {
    std::string path = Outgoing() + "/" + name;
    WriteFileBytes(
        path, "From: tester@ngfetch.test\nNewsgroups: " + group +
                  "\nSubject: " + subject + "\n" +
                  (messageId.empty() ? "" : "Message-ID: " + messageId + "\n") +
                  "\n" + (body.empty() ? PostedBody : body));
    ASSERT_TRUE(SetModifiedTime(path, std::time(nullptr) - age).Ok());
  }

  // A spool made by a run of one group, with the tree a reader needs.
  void MakeSpool() {
    RunResult made = RunSpool("local.many.01", {"COUNTMSG=0"});
    ASSERT_EQ(made.status, 0) << made.standardError << made.log;
  }

  // A new token for the Subject of a posting.
  static std::string NewToken() {
    return "spool" + std::to_string(std::time(nullptr)) + "x" +
           std::to_string(std::random_device{}());
  }

  // Ages the files of local.many.07's articles 1 to 10 and all of
  // local.many.08's, 12 among them: one file with 12 of local.many.07.
  void AgeSpool() {
    RunResult first = RunSpool("local.many.07,local.many.08", {WholeGroups});
    ASSERT_EQ(first.status, 0) << first.standardError << first.log;
    const std::string older = GroupDirectory("local.many.07");
    const std::string other = GroupDirectory("local.many.08");
    ASSERT_EQ(StampOf(older + "/12").inode, StampOf(other + "/12").inode);
    const int64_t tenDaysAgo = std::time(nullptr) - 10 * Day;
    for (uint64_t n = 1; n <= 10; ++n) {
      ASSERT_TRUE(
          SetModifiedTime(older + "/" + std::to_string(n), tenDaysAgo).Ok());
    }
    for (uint64_t n = 1; n <= ManyCount; ++n) {
      ASSERT_TRUE(
          SetModifiedTime(other + "/" + std::to_string(n), tenDaysAgo).Ok());
    }
  }

  std::string root;
};

// A run over the 50 groups writes each seeded article under its number,
// with its overview line, active line and description; a crosspost is
// fetched once and is one file under the numbers of all its groups. A
// second run fetches nothing, nor does one whose state file was removed:
// an article already in the spool is never fetched again.
TEST_F(InnSpoolRunTest, CrosspostsAreStoredOnceAndNothingIsFetchedTwice) {
  RecordingRelay relay(server.host, server.port);
  ASSERT_NE(relay.Port(), 0);
  RunResult first = RunSpool(ManyPattern, {WholeGroups}, relay.Port());
  ASSERT_EQ(first.status, 0) << first.standardError << first.log;
  const size_t requests = ArticleRequests(relay.Received());
  EXPECT_EQ(first.standardError, "");

  // Each seeded Message-ID and the files that should hold it.
  std::map<std::string, std::vector<std::string>> filesOf;
  std::string newsgroups =
      ReadFileBytes(root + "/data/newsgroups").value_or("");
  for (int n = 1; n <= ManyGroups; ++n) {
    const std::string group = ManyGroup(n);
    SCOPED_TRACE(group);
    GroupFiles files = ReadGroup(GroupDirectory(group));
    EXPECT_EQ(Numbers(files.articles), Range(1, ManyCount));
    EXPECT_EQ(Numbers(files.overview), Range(1, ManyCount));
    std::vector<InnServer::Seeded> seeded = server.SeededArticles(group);
    ASSERT_EQ(seeded.size(), ManyCount);
    for (const InnServer::Seeded& article : seeded) {
      std::string number = std::to_string(article.number);
      EXPECT_EQ(HeaderValue(files.articles[number], "Message-ID"),
                article.messageId)
          << number;
      ASSERT_EQ(files.overview[number].size(), 9u) << number;
      EXPECT_EQ(files.overview[number][4], article.messageId) << number;
      filesOf[article.messageId].push_back(GroupDirectory(group) + "/" +
                                           number);
    }
    EXPECT_EQ(ActiveFields(ActiveLine(Active(), group)), group + " 40 1 y");
    EXPECT_NE(newsgroups.find(group + "\t" + ManyDescription + "\n"),
              std::string::npos);
  }
  // A crosspost is one inode in each of its groups; every other article
  // one of its own.
  size_t names = 0, saved = 0;
  std::set<ino_t> inodes;
  for (const auto& [id, paths] : filesOf) {
    SCOPED_TRACE(id);
    FileStamp stamp = StampOf(paths.front());
    EXPECT_EQ(stamp.links, paths.size());
    for (const std::string& path : paths) {
      EXPECT_EQ(StampOf(path).inode, stamp.inode) << path;
    }
    inodes.insert(stamp.inode);
    names += paths.size();
    saved += paths.size() - 1;
  }
  EXPECT_EQ(names, ManyGroups * ManyCount);
  // Four crossposts to two groups, four to three: twelve fetches saved.
  EXPECT_EQ(saved, 12u);
  EXPECT_EQ(inodes.size(), names - saved);
  EXPECT_EQ(requests, names - saved);
  // The overview's fields, in the form the server lists them.
  RawSession session(server.host, server.port);
  EXPECT_EQ(ReadFileBytes(root + "/data/overview.fmt").value_or("(none)"),
            session.List("LIST OVERVIEW.FMT"));

  const std::map<std::string, FileStamp> fetched = ArticleStamps(News());
  const std::string overview07 =
      ReadFileBytes(GroupDirectory("local.many.07") + "/.overview")
          .value_or("(none)");
  const std::string active = ReadFileBytes(Active()).value_or("(none)");
  ASSERT_TRUE(std::filesystem::exists(root + "/data/state"));
  struct Case {
    const char* name;
    bool removeState;
  } cases[] = {{"with the marks of the first", false},
               {"without a state file", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.removeState) std::filesystem::remove(root + "/data/state");
    RunResult again = RunSpool(ManyPattern, {WholeGroups}, relay.Port());
    EXPECT_EQ(again.status, 0) << again.standardError << again.log;
    EXPECT_EQ(ArticleRequests(relay.Received()), 0u);
    EXPECT_EQ(again.standardError, "");
    // Not one article file written again, linked again or taken away.
    EXPECT_EQ(Changed(fetched, ArticleStamps(News())), "");
    EXPECT_EQ(ReadFileBytes(GroupDirectory("local.many.07") + "/.overview"),
              overview07);
    EXPECT_EQ(ReadFileBytes(Active()), active);
    EXPECT_TRUE(std::filesystem::exists(root + "/data/state"));
  }
}

// The root is made where it is missing, with the tree a reader needs
// before it starts: news/, data/, out.going/ and out.going/rejects/.
// Postings wait there until a run with POST sends them, oldest first: one
// the server takes is gone from the queue and on the server; one it refuses (no
// group it carries) moves to rejects/ with the Message-ID it was given, is
// named on standard error with the server's reply, and fails the run without
// stopping the next posting or the fetch.
TEST_F(InnSpoolRunTest, PostingsGoToTheServerOrToTheRejects) {
  MakeSpool();
  if (HasFatalFailure()) return;
  const mode_t mask = umask(0);
  umask(mask);
  for (const std::string& path :
       {root, News(), root + "/data", Outgoing(), Outgoing() + "/rejects"}) {
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << path;
    EXPECT_EQ(info.st_mode & 07777, 0775 & ~mask) << path;
  }

  const std::string token = NewToken();
  const std::string id = "<" + token + "@ngfetch.test>";
  WritePosting("refused", "local.nowhere", "refused " + token, 120);
  WritePosting("taken", "local.test", "taken " + token, 60, id);

  // Without POST the queue is left alone.
  RunResult quiet = RunSpool("local.many.01", {"COUNTMSG=0"});
  EXPECT_EQ(quiet.status, 0) << quiet.standardError << quiet.log;
  EXPECT_TRUE(std::filesystem::exists(Outgoing() + "/refused"));
  EXPECT_TRUE(std::filesystem::exists(Outgoing() + "/taken"));

  RunResult posted = RunSpool("local.many.01", {"COUNTMSG=0", "POST"});
  EXPECT_EQ(posted.status, 1) << posted.standardError << posted.log;
  EXPECT_FALSE(std::filesystem::exists(Outgoing() + "/taken"));
  EXPECT_FALSE(std::filesystem::exists(Outgoing() + "/refused"));
  std::string rejected =
      ReadFileBytes(Outgoing() + "/rejects/refused").value_or("(none)");
  EXPECT_NE(rejected.find("Subject: refused " + token + "\n"),
            std::string::npos)
      << rejected;
  EXPECT_NE(HeaderValue(rejected, "Message-ID"), "") << rejected;
  EXPECT_TRUE(posted.standardError.starts_with("ngfetch: "))
      << posted.standardError;
  EXPECT_NE(posted.standardError.find(Outgoing() + "/refused"),
            std::string::npos)
      << posted.standardError;
  EXPECT_NE(posted.standardError.find("441 "), std::string::npos)
      << posted.standardError;
  EXPECT_EQ(posted.standardError.find("/taken"), std::string::npos)
      << posted.standardError;
  EXPECT_TRUE(std::filesystem::exists(GroupDirectory("local.many.01") + "/40"));

  EXPECT_FALSE(server.TokenOf(id).empty()) << id << " is not on the server";
  std::string article = server.ArticleWithSubject("local.test", token);
  EXPECT_NE(article.find("Subject: taken " + token + "\n"), std::string::npos)
      << article;
  EXPECT_NE(article.find("\n\n" + std::string(PostedBody)), std::string::npos)
      << article;
}

// slrn writes its postings with a leading dot already doubled, as they
// travel, and slrnpull sends them as they are: the article keeps the one
// dot written in the editor.
// Disabled: the run doubles the doubled dot once more.
TEST_F(InnSpoolRunTest, PostingIsSentWithTheDotsSlrnDoubled) {
  MakeSpool();
  if (HasFatalFailure()) return;
  const std::string token = NewToken();
  const std::string id = "<" + token + "@ngfetch.test>";
  WritePosting("dotted", "local.test", "dotted " + token, 60, id,
               "Written offline.\n..A line that starts with a dot.\n");
  RunResult posted = RunSpool("local.many.01", {"COUNTMSG=0", "POST"});
  EXPECT_EQ(posted.status, 0) << posted.standardError << posted.log;
  std::string article = server.ArticleWithSubject("local.test", token);
  EXPECT_NE(article.find("\n\nWritten offline.\n.A line that starts with a "
                         "dot.\n"),
            std::string::npos)
      << article;
}

// A posting written without a Message-ID is given one before it goes out,
// one the server takes.
// Disabled: the identifier given today ends its local part with a dot
// (".RV1.@host", the run knowing no address), which INN refuses with 441.
TEST_F(InnSpoolRunTest, PostingWithoutMessageIdIsTaken) {
  MakeSpool();
  if (HasFatalFailure()) return;
  const std::string token = NewToken();
  WritePosting("written", "local.test", "no id " + token, 60);
  RunResult posted = RunSpool("local.many.01", {"COUNTMSG=0", "POST"});
  EXPECT_EQ(posted.status, 0) << posted.standardError << posted.log;
  EXPECT_EQ(posted.standardError, "");
  EXPECT_FALSE(std::filesystem::exists(Outgoing() + "/written"));
  EXPECT_FALSE(std::filesystem::exists(Outgoing() + "/rejects/written"));
  std::string article = server.ArticleWithSubject("local.test", token);
  EXPECT_NE(article.find("\n\n" + std::string(PostedBody)), std::string::npos)
      << "not on the server: " << article;
}

// Before fetching, EXPIRE removes the files older than its days from every
// group of the spool, the groups of the run and the others, with their
// overview lines, and the active file's low number follows; a group's
// newest article stays however old. A crosspost is one file: aged in one
// group, it is old in the other too.
TEST_F(InnSpoolRunTest, ExpiryRemovesOldArticlesOfEveryGroup) {
  AgeSpool();
  if (HasFatalFailure()) return;
  RunResult expired = RunSpool("local.many.07", {"EXPIRE=5"});
  EXPECT_EQ(expired.status, 0) << expired.standardError << expired.log;
  std::set<uint64_t> kept = Range(11, ManyCount);
  kept.erase(12);
  GroupFiles files = ReadGroup(GroupDirectory("local.many.07"));
  EXPECT_EQ(Numbers(files.articles), kept);
  EXPECT_EQ(Numbers(files.overview), kept);
  EXPECT_EQ(ActiveFields(ActiveLine(Active(), "local.many.07")),
            "local.many.07 40 11 y");
  GroupFiles others = ReadGroup(GroupDirectory("local.many.08"));
  EXPECT_EQ(Numbers(others.articles), std::set<uint64_t>{ManyCount});
  EXPECT_EQ(Numbers(others.overview), std::set<uint64_t>{ManyCount});
}

// The active line of a group the run does not fetch follows its expiry
// too.
// Disabled: the run writes back the line it read before the expiry, the
// low number of the group not fetched left at 1.
TEST_F(InnSpoolRunTest, ExpiryMovesTheLowOfAGroupNotFetched) {
  AgeSpool();
  if (HasFatalFailure()) return;
  RunResult expired = RunSpool("local.many.07", {"EXPIRE=5"});
  EXPECT_EQ(expired.status, 0) << expired.standardError << expired.log;
  EXPECT_EQ(ActiveFields(ActiveLine(Active(), "local.many.08")),
            "local.many.08 40 40 y");
}

}  // namespace
