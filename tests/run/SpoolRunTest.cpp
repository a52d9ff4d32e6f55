// Whole runs of FORMAT=spool against a scripted server: what lands in the
// spool, what is never asked for again, the postings sent before the fetch
// and the spool files that must not be overwritten.
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/Bytes.h"
#include "tests/support/RunFixture.h"
#include "tests/support/ScriptedServer.h"

namespace {

constexpr char Greeting[] = "200 ok\r\n";

// Article n of `group`, with the Xref the server gives it: article 2 of
// a.one is crossposted to a.two as its article 3.
std::string Data(const std::string& group, int n) {
  std::string number = std::to_string(n);
  bool crossposted = (group == "a.one" && n == 2) || (group == "a.two" && n == 3);
  std::string xref = crossposted ? "Xref: news a.one:2 a.two:3\r\n"
                                 : "Xref: news " + group + ":" + number + "\r\n";
  std::string id = crossposted ? "cross" : number + "." + group;
  return "From: ann@example.org\r\nSubject: " + id +
         "\r\nDate: Mon, 02 Mar 2026 10:00:00 +0100\r\nMessage-ID: <" + id +
         "@x>\r\n" + xref + "\r\nbody of " + id + "\r\n..dotted\r\n.\r\n";
}

// A server of a.one (3 articles) and a.two (3), answering GROUP, ARTICLE,
// LIST ACTIVE, LIST NEWSGROUPS and QUIT; `sessions` runs in a row.
ScriptedServer::Options Serving(int sessions) {
  ScriptedServer::Options options;
  options.sessions = sessions;
  auto current = std::make_shared<std::string>();
  options.answer = [current](const std::string& command) {
    if (command == "QUIT") return std::string("205 bye\r\n");
    if (command.starts_with("LIST ACTIVE")) {
      return std::string("215 list\r\na.one 3 1 y\r\na.two 3 1 y\r\n.\r\n");
    }
    if (command.starts_with("LIST NEWSGROUPS")) {
      return std::string(
          "215 list\r\na.one\t\tThe first\r\na.two\tThe second one\r\n.\r\n");
    }
    if (command.starts_with("GROUP a.")) {
      *current = command.substr(6);
      return "211 3 1 3 " + *current + "\r\n";
    }
    if (command.starts_with("ARTICLE ")) {
      int n = std::stoi(command.substr(8));
      return "220 " + std::to_string(n) + " <x>\r\n" + Data(*current, n);
    }
    return std::string("500 what?\r\n");
  };
  return options;
}

std::string ArticleRequests(const std::string& received) {
  std::string requests;
  for (size_t at = received.find("ARTICLE "); at != std::string::npos;
       at = received.find("ARTICLE ", at + 1)) {
    requests += received.substr(at, received.find('\n', at) - at + 1);
  }
  return requests;
}

ino_t InodeOf(const std::string& path) {
  struct stat facts {};
  return stat(path.c_str(), &facts) == 0 ? facts.st_ino : 0;
}

class SpoolRunTest : public RunFixture {
 protected:
  std::string Root() const { return dir.File("spool"); }
  std::string News(const std::string& rest) const {
    return Root() + "/news/" + rest;
  }
  std::vector<std::string> SpoolLine(int port,
                                     std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), {"FORMAT=spool", "COUNTMSG=10"});
    return LineFor(port, extra, {.output = Root(), .group = "a.one,a.two"});
  }
};

// The groups land as a reader finds them; the crosspost is fetched once and
// linked under the number its Xref gives, and a second run, even without
// the marks, asks for no article the spool holds.
TEST_F(SpoolRunTest, ACrosspostIsFetchedOnceAndNothingHeldAgain) {
  for (std::string pipeline : {"1", "4"}) {
    SCOPED_TRACE("PIPELINE=" + pipeline);
    std::filesystem::remove_all(Root());
    ScriptedServer server({Reply(Greeting)}, Serving(3));
    std::vector<std::string> line = SpoolLine(server.Port(), {"PIPELINE=" + pipeline});
    RunResult result = Run(line);
    ASSERT_EQ(result.status, 0) << result.standardError;
    ASSERT_TRUE(server.WaitReceived("QUIT\r\n"));
    if (pipeline == "1") {
      EXPECT_EQ(ArticleRequests(server.ReceivedSoFar()),
                "ARTICLE 1\r\nARTICLE 2\r\nARTICLE 3\r\n"
                "ARTICLE 1\r\nARTICLE 2\r\n");
    }
    EXPECT_EQ(InodeOf(News("a/one/2")), InodeOf(News("a/two/3")));
    EXPECT_EQ(ReadFileBytes(News("a/two/1")),
              "From: ann@example.org\nSubject: 1.a.two\n"
              "Date: Mon, 02 Mar 2026 10:00:00 +0100\n"
              "Message-ID: <1.a.two@x>\nXref: news a.two:1\n\n"
              "body of 1.a.two\n.dotted\n");
    std::optional<std::string> overview = ReadFileBytes(News("a/two/.overview"));
    ASSERT_TRUE(overview);
    EXPECT_NE(overview->find("3\tcross\tann@example.org\t"), std::string::npos)
        << *overview;
    EXPECT_EQ(ReadFileBytes(Root() + "/data/active"),
              "a.one 3 1 y\na.two 3 1 y\n");
    EXPECT_EQ(ReadFileBytes(Root() + "/data/newsgroups"),
              "a.one\tThe first\na.two\tThe second one\n");
    std::optional<std::string> marks = ReadFileBytes(Root() + "/data/state");
    ASSERT_TRUE(marks);
    EXPECT_NE(marks->find(" a.two 3\n"), std::string::npos) << *marks;

    size_t before = server.ReceivedSoFar().size();
    ASSERT_EQ(Run(line).status, 0);
    ASSERT_TRUE(std::filesystem::remove(Root() + "/data/state"));
    result = Run(line);
    ASSERT_EQ(result.status, 0) << result.standardError;
    server.Connections();
    EXPECT_EQ(ArticleRequests(server.Received().substr(before)), "");
    EXPECT_EQ(InodeOf(News("a/one/2")), InodeOf(News("a/two/3")));
  }
}

// What a reader wrote offline goes out after the login and before the
// fetch, oldest first: a posting taken is removed, one refused after the
// article moves to rejects/ and fails the run; a refused POST leaves them
// all where they are.
TEST_F(SpoolRunTest, PostingsGoOutBeforeTheFetch) {
  struct Case {
    std::string name;
    Steps script;
    std::vector<std::string> left;      // in out.going afterwards
    std::vector<std::string> rejected;  // in out.going/rejects
    std::string said;
  };
  auto article = [](std::string reply) {
    ScriptedServer::Step step{std::move(reply)};
    step.until = "\r\n.\r\n";
    return step;
  };
  const std::vector<Case> cases = {
      {"one taken, one refused, one taken",
       {Reply(Greeting), Reply("340 go\r\n"), article("240 ok\r\n"),
        Reply("340 go\r\n"), article("441 no such group\r\n"),
        Reply("340 go\r\n"), article("240 ok\r\n")},
       {},
       {"p2"},
       "posting " + std::string("%root/out.going/p2") +
           " refused: 441 no such group; moved to %root/out.going/rejects/p2"},
      {"POST refused",
       {Reply(Greeting), Reply("440 posting not allowed\r\n")},
       {"p1", "p2", "p3"},
       {},
       "the server refuses postings: 440 posting not allowed; 3 postings "
       "stay for the next run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Root());
    std::filesystem::create_directories(Root() + "/out.going");
    const std::time_t now = std::time(nullptr);
    for (int i = 1; i <= 3; ++i) {
      std::string path = Root() + "/out.going/p" + std::to_string(i);
      WriteFileBytes(path, "From: ann@example.org\nNewsgroups: a.one\n"
                           "Subject: posting " + std::to_string(i) +
                           "\n\n.a dotted line\n");
      // The oldest goes first, whatever its name.
      utimbuf times{now - 100 + i, now - 100 + i};
      utime(path.c_str(), &times);
    }
    ScriptedServer::Options options = Serving(1);
    ScriptedServer server(c.script, options);
    RunResult result = Run(SpoolLine(server.Port(), {"POST"}));
    EXPECT_EQ(result.status, 1);
    std::string said = c.said;
    for (size_t at; (at = said.find("%root")) != std::string::npos;) {
      said.replace(at, 5, Root());
    }
    EXPECT_NE(result.standardError.find("ngfetch: " + said + "\n"),
              std::string::npos)
        << result.standardError;
    std::string received = server.Received();
    // The fetch follows the postings.
    EXPECT_LT(received.find("POST\r\n"), received.find("GROUP a.one\r\n"));
    if (c.left.empty()) {
      size_t first = received.find("Subject: posting 1\r\n");
      size_t second = received.find("Subject: posting 2\r\n");
      EXPECT_LT(first, second);
      EXPECT_LT(second, received.find("Subject: posting 3\r\n"));
      EXPECT_NE(received.find("\r\n\r\n..a dotted line\r\n.\r\n", first),
                std::string::npos)
          << received;
    }
    for (int i = 1; i <= 3; ++i) {
      std::string name = "p" + std::to_string(i);
      bool left = std::find(c.left.begin(), c.left.end(), name) != c.left.end();
      bool rejected = std::find(c.rejected.begin(), c.rejected.end(), name) !=
                      c.rejected.end();
      EXPECT_EQ(std::filesystem::exists(Root() + "/out.going/" + name), left)
          << name;
      EXPECT_EQ(std::filesystem::exists(Root() + "/out.going/rejects/" + name),
                rejected)
          << name;
    }
    EXPECT_TRUE(std::filesystem::exists(News("a/two/3")));
  }
}

// A spool file that cannot be read as its kind stops the run with a
// message naming the file and the line, and is left as it was.
TEST_F(SpoolRunTest, FilesThatDoNotReadAreLeftAlone) {
  struct Case {
    std::string path;  // below the root
    std::string text;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"data/active", "a.one 3 1 y\nbroken\n", "line 2"},
      {"news/a/one/.overview", "1\tok\nno number here\n", "line 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::filesystem::remove_all(Root());
    std::filesystem::create_directories(
        std::filesystem::path(Root() + "/" + c.path).parent_path());
    WriteFileBytes(Root() + "/" + c.path, c.text);
    ScriptedServer server({Reply(Greeting)}, Serving(1));
    RunResult result = Run(SpoolLine(server.Port()));
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.standardError.find(Root() + "/" + c.path),
              std::string::npos)
        << result.standardError;
    EXPECT_NE(result.standardError.find(c.said), std::string::npos)
        << result.standardError;
    EXPECT_EQ(ReadFileBytes(Root() + "/" + c.path), c.text);
    server.Connections();
  }
}

// A disk that fills up (a file size limit that the articles fit in and
// their overview does not) fails the run without a line for a missing file
// or a mark past what the overview names; the next run gives the files
// their lines without fetching them again.
TEST_F(SpoolRunTest, AFullDiskLeavesTheSpoolTrueAndTheNextRunMendsIt) {
  ScriptedServer server({Reply(Greeting)}, Serving(2));
  std::vector<std::string> line = SpoolLine(server.Port());
  RunOptions limited;
  limited.fileSizeLimit = 250;
  RunResult result = Run(line, limited);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.standardError.find("cannot write overview file " +
                                      News("a/one/.overview")),
            std::string::npos)
      << result.standardError;
  ASSERT_TRUE(std::filesystem::exists(News("a/one/3")));
  EXPECT_FALSE(std::filesystem::exists(News("a/one/.overview")));
  std::optional<std::string> marks = ReadFileBytes(Root() + "/data/state");
  EXPECT_TRUE(!marks || marks->find(" a.one ") == std::string::npos) << *marks;
  ASSERT_TRUE(server.WaitReceived("QUIT\r\n"));
  size_t before = server.ReceivedSoFar().size();

  result = Run(line);
  ASSERT_EQ(result.status, 0) << result.standardError;
  EXPECT_EQ(ArticleRequests(server.Received().substr(before)), "");
  std::optional<std::string> overview = ReadFileBytes(News("a/one/.overview"));
  ASSERT_TRUE(overview);
  EXPECT_EQ(std::count(overview->begin(), overview->end(), '\n'), 3)
      << *overview;
  EXPECT_NE(overview->find("\n2\tcross\t"), std::string::npos) << *overview;
  marks = ReadFileBytes(Root() + "/data/state");
  ASSERT_TRUE(marks);
  EXPECT_NE(marks->find(" a.one 3\n"), std::string::npos) << *marks;
}

// A spool root that is a symbolic link is followed (a spool on another
// disk); a link inside it, where an article goes, is replaced by the
// article and never written through.
TEST_F(SpoolRunTest, TheRootMayBeALinkAndNothingBelowIs) {
  std::string elsewhere = dir.File("elsewhere");
  std::filesystem::create_directories(elsewhere + "/news/a/one");
  std::filesystem::create_symlink(elsewhere, Root());
  std::string outside = dir.File("outside");
  WriteFileBytes(outside, "not an article\n");
  std::filesystem::create_symlink(outside, elsewhere + "/news/a/one/1");
  ScriptedServer server({Reply(Greeting)}, Serving(1));
  RunResult result = Run(SpoolLine(server.Port()));
  ASSERT_EQ(result.status, 0) << result.standardError;
  EXPECT_EQ(ReadFileBytes(outside), "not an article\n");
  EXPECT_FALSE(std::filesystem::is_symlink(elsewhere + "/news/a/one/1"));
  std::optional<std::string> first = ReadFileBytes(elsewhere + "/news/a/one/1");
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->starts_with("From: ann@example.org\nSubject: 1.a.one\n"));
  EXPECT_TRUE(std::filesystem::exists(elsewhere + "/data/active"));
  server.Connections();
}

// What a run killed during expiry leaves (old files that no overview line
// names any more, beside lines whose files were removed) is put right by
// the next run: the old files go, no line names a missing file, the
// active file's low number follows, and the newest article stays however
// old it is.
TEST_F(SpoolRunTest, TheNextRunRepairsAnExpiryThatWasCutOff) {
  ScriptedServer server({Reply(Greeting)}, Serving(2));
  std::vector<std::string> line = SpoolLine(server.Port(), {"EXPIRE=5"});
  ASSERT_EQ(Run(line).status, 0);
  // Ten days old, all of a.one; its first article already gone, its line
  // left, and its second's line already gone, its file left.
  const std::time_t old = std::time(nullptr) - 10 * 86400;
  for (int n = 1; n <= 3; ++n) {
    std::string path = News("a/one/" + std::to_string(n));
    utimbuf times{old, old};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
  }
  std::filesystem::remove(News("a/one/1"));
  std::string overview = *ReadFileBytes(News("a/one/.overview"));
  size_t second = overview.find("\n2\t");
  overview.erase(second + 1, overview.find('\n', second + 1) - second);
  WriteFileBytes(News("a/one/.overview"), overview);

  RunResult result = Run(line);
  ASSERT_EQ(result.status, 0) << result.standardError;
  EXPECT_FALSE(std::filesystem::exists(News("a/one/2")));
  EXPECT_TRUE(std::filesystem::exists(News("a/one/3")));
  // The crosspost's other name stays: it is a.two's newest.
  EXPECT_TRUE(std::filesystem::exists(News("a/two/3")));
  std::optional<std::string> lines = ReadFileBytes(News("a/one/.overview"));
  ASSERT_TRUE(lines);
  EXPECT_TRUE(lines->starts_with("3\t3.a.one\t")) << *lines;
  EXPECT_EQ(std::count(lines->begin(), lines->end(), '\n'), 1) << *lines;
  EXPECT_EQ(ReadFileBytes(Root() + "/data/active"),
            "a.one 3 3 y\na.two 3 1 y\n");
  server.Connections();
}

}  // namespace
