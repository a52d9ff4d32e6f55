// Runs of several groups against the local INN server (scripts/newsserver),
// each group's bytes checked against a run of that group alone.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/InnRunFixture.h"
#include "tests/integration/InnServer.h"
#include "tests/integration/RawSession.h"

namespace {

// The groups anyone may read; other tests add groups of their own below
// local.many, and local.private asks for a login.
constexpr char Pattern[] = "local.*,!local.private,!local.many.*";
constexpr char PostedGroup[] = "local.test";
// The seeded groups the pattern picks, in name order.
const std::vector<std::string> Picked = {"local.big", "local.empty",
                                         "local.general", "local.test"};
// Few enough of local.big's articles to keep the runs short.
constexpr char Count[] = "COUNTMSG=15";

class InnGroupListTest : public InnRunFixture {
 protected:
  RunResult RunOf(const std::string& output, const std::string& groups,
                  const std::vector<std::string>& extra) {
    return Run(
        LineFor(server.port, extra,
                {.output = output, .group = groups, .host = server.host}));
  }

  // What `path` holds: the file, or the files of a directory by name.
  static std::string Held(const std::string& path) {
    if (!std::filesystem::is_directory(path)) {
      return ReadFileBytes(path).value_or("(none)");
    }
    std::string held;
    std::vector<std::filesystem::path> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      names.push_back(entry.path());
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
      held += name.filename().string() + ":" +
              ReadFileBytes(name.string()).value_or("") + "\n";
    }
    return held;
  }

  // Posts an article to local.test and waits until the index holds it;
  // its Message-ID, or nothing.
  std::optional<std::string> Post() {
    return server.Post(PostedGroup, "posted between group runs",
                       "One new article\r\n", "grouplist");
  }
};

// The pattern and a list of the same groups, in every form: each group's
// output (its own with %g, its part of the shared one without) holds the
// bytes of a run of that group alone. Another test posting to local.test
// meanwhile makes the runs differ; they are then tried again.
TEST_F(InnGroupListTest, PatternsAndListsGiveEachGroupItsOwnRunsBytes) {
  const std::string list = "local.test,local.empty,local.big";
  for (std::string form : {"wire", "mbox", "files"}) {
    SCOPED_TRACE(form);
    bool same = false;
    for (int attempt = 0; attempt < 3 && !same; ++attempt) {
      uint64_t high = server.Group(PostedGroup).high;
      std::vector<std::string> extra = {"FORMAT=" + form, Count};
      std::string many = dir.File(form + "-many-%g");
      // The groups' runs pipeline their requests, each GROUP behind the
      // requests of the group before; the single runs do not.
      std::vector<std::string> piped = extra;
      piped.push_back("PIPELINE=8");
      RunResult result = RunOf(many, Pattern, piped);
      ASSERT_EQ(result.status, 0) << result.standardError;
      std::string shared = dir.File(form + "-shared");
      if (form != "files") {
        result = RunOf(shared, list, piped);
        ASSERT_EQ(result.status, 0) << result.standardError;
      }
      std::vector<std::string> mismatched;
      for (const std::string& group : Picked) {
        std::string alone = dir.File(form + "-alone-" + group);
        result = RunOf(alone, group, extra);
        ASSERT_EQ(result.status, 0) << result.standardError;
        if (Held(dir.File(form + "-many-" + group)) != Held(alone)) {
          mismatched.push_back(group);
        }
      }
      if (server.Group(PostedGroup).high != high) continue;
      same = true;
      EXPECT_TRUE(mismatched.empty()) << mismatched.front();
      if (form == "files") continue;
      // The list's order: local.test, local.empty, local.big.
      std::string test = Held(dir.File(form + "-alone-local.test"));
      std::string empty = Held(dir.File(form + "-alone-local.empty"));
      std::string big = Held(dir.File(form + "-alone-local.big"));
      EXPECT_TRUE(Held(shared) == test + empty + big) << "shared " << form;
      EXPECT_FALSE(test.empty());
      EXPECT_FALSE(big.empty());
    }
    EXPECT_TRUE(same) << "local.test kept growing";
  }
}

// A second run with a state and an mbox per group fetches only what was
// posted meanwhile, into local.test's file alone.
TEST_F(InnGroupListTest, SecondRunWithStateFetchesOnlyTheNewPosting) {
  const std::string groups = "local.big,local.test,local.empty";
  std::vector<std::string> extra = {"FORMAT=mbox", "APPEND", Count,
                                    "STATE=" + dir.File("state")};
  std::string out = dir.File("%g.mbox");
  RunResult first = RunOf(out, groups, extra);
  ASSERT_EQ(first.status, 0) << first.standardError;
  std::string bigBefore = Held(dir.File("local.big.mbox"));
  std::string testBefore = Held(dir.File("local.test.mbox"));
  ASSERT_FALSE(bigBefore.empty());
  std::optional<std::string> posted = Post();
  ASSERT_TRUE(posted) << "the server did not take the posting";
  RunResult second = RunOf(out, groups, extra);
  ASSERT_EQ(second.status, 0) << second.standardError;
  EXPECT_EQ(Held(dir.File("local.big.mbox")), bigBefore);
  std::string testAfter = Held(dir.File("local.test.mbox"));
  ASSERT_TRUE(testAfter.starts_with(testBefore));
  std::string added = testAfter.substr(testBefore.size());
  EXPECT_NE(added.find("Message-ID: " + *posted), std::string::npos) << added;
}

}  // namespace
