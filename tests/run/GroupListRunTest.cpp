#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/RunFixture.h"
#include "tests/support/ScriptedServer.h"

namespace {

constexpr char Greeting[] = "200 ok\r\n";
constexpr char QuitReply[] = "205 bye\r\n";

// Article n of `group` as it travels, with a Date so that its mbox form is
// the same in every run.
std::string Data(const std::string& group, int n) {
  std::string number = std::to_string(n);
  return "From: ann@example.org\r\nSubject: " + group + " " + number +
         "\r\nDate: Mon, 02 Mar 2026 10:00:00 +0100\r\nMessage-ID: <" + number +
         "." + group + "@x>\r\n\r\nbody of " + group + " " + number +
         "\r\n..dotted\r\n.\r\n";
}

// A server of groups and their article counts that answers what it is
// asked: GROUP, ARTICLE, LIST ACTIVE (the whole list, whatever the
// wildmat: the client matches it again) and QUIT. `unlisted` groups answer
// GROUP but are not in the list; `listedOnly` are listed and answer 411.
// `cutIn` names a group whose article 2 ends the session.
struct Groups {
  std::map<std::string, int> counts;
  std::vector<std::string> listedOnly{};
  std::string cutIn{};
  bool refuseWildmat = false;
  std::string listRefusal{};  // the reply to every LIST ACTIVE, when set
  // The last numbers the list shows in place of the counts: the groups
  // changed between LIST ACTIVE and their GROUP.
  std::map<std::string, int> listedAs{};
  // A refused GROUP leaves no group selected: ARTICLE then gets 412.
  bool refusalUnselects = false;
};

// `live` may change between the sessions of one server.
ScriptedServer::Options Serving(std::shared_ptr<const Groups> live) {
  ScriptedServer::Options options;
  auto current = std::make_shared<std::string>();
  options.answer = [live, current](const std::string& command) {
    const Groups& groups = *live;
    if (command == "QUIT") return std::string(QuitReply);
    if (command.starts_with("LIST ACTIVE")) {
      if (!groups.listRefusal.empty()) return groups.listRefusal;
      if (groups.refuseWildmat && command != "LIST ACTIVE") {
        return std::string("501 no wildmat\r\n");
      }
      std::string list = "215 list follows\r\n";
      for (const auto& [name, count] : groups.counts) {
        auto shown = groups.listedAs.find(name);
        int high = shown != groups.listedAs.end() ? shown->second : count;
        list += name + " " + std::to_string(high) + " 1 y\r\n";
      }
      for (const std::string& name : groups.listedOnly) {
        list += name + " 1 1 y\r\n";
      }
      return list + ".\r\n";
    }
    if (command.starts_with("GROUP ")) {
      std::string name = command.substr(6);
      auto found = groups.counts.find(name);
      if (found == groups.counts.end()) {
        if (groups.refusalUnselects) current->clear();
        return std::string("411 no such group\r\n");
      }
      *current = name;
      std::string n = std::to_string(found->second);
      return "211 " + n + " 1 " + n + " " + name + "\r\n";
    }
    if (command.starts_with("ARTICLE ")) {
      int n = std::stoi(command.substr(8));
      if (*current == groups.cutIn && n == 2) return std::string();
      if (current->empty()) return std::string("412 no group selected\r\n");
      auto found = groups.counts.find(*current);
      if (found == groups.counts.end() || n < 1 || n > found->second) {
        return std::string("423 no such article\r\n");
      }
      return "220 " + std::to_string(n) + " <x>\r\n" + Data(*current, n);
    }
    return std::string("500 what?\r\n");
  };
  return options;
}

// What a run sends to fetch `group`'s articles 1 to `count`.
std::string Fetching(const std::string& group, int count) {
  std::string commands = "GROUP " + group + "\r\n";
  for (int n = 1; n <= count; ++n) {
    commands += "ARTICLE " + std::to_string(n) + "\r\n";
  }
  return commands;
}

// The wire form of `group`'s articles 1 to `count`.
std::string Wire(const std::string& group, int count) {
  std::string bytes;
  for (int n = 1; n <= count; ++n) {
    bytes += Data(group, n);
  }
  return bytes;
}

class GroupListRunTest : public RunFixture {
 protected:
  // What one run on the server of `live` came to, with the state it left.
  struct Ran {
    RunResult result;
    std::string commands;
    std::optional<std::string> marks;
  };

  // Runs `newsgroup` with `extra` against a server of `groups`, and then
  // `plain` (the same groups as plain names, whose ranges no list gives)
  // against the same server, each with a fresh log and state of its own.
  std::pair<Ran, Ran> RunBoth(const Groups& groups,
                              const std::string& newsgroup,
                              const std::string& plain,
                              const std::vector<std::string>& extra) {
    ScriptedServer::Options options = Serving(std::make_shared<Groups>(groups));
    options.sessions = 2;
    ScriptedServer server({Reply(Greeting)}, options);
    std::pair<Ran, Ran> both;
    size_t before = 0;
    for (Ran* ran : {&both.first, &both.second}) {
      std::string state = dir.File(ran == &both.first ? "listed" : "plain");
      std::vector<std::string> line = extra;
      line.insert(line.end(), {"STATE", state});
      std::filesystem::remove(LogPath());
      ran->result =
          Run(LineFor(server.Port(), line,
                      {.group = ran == &both.first ? newsgroup : plain}));
      EXPECT_TRUE(server.WaitReceived("QUIT\r\n"));
      std::string received = server.ReceivedSoFar();
      ran->commands = received.substr(before);
      before = received.size();
      ran->marks = ReadFileBytes(state);
    }
    server.Connections();
    return both;
  }

  RunResult RunGroups(const Groups& groups, const std::string& newsgroup,
                      const std::vector<std::string>& extra,
                      std::string* commands = nullptr,
                      const std::string& output = {},
                      const RunOptions& options = {}) {
    ScriptedServer server({Reply(Greeting)},
                          Serving(std::make_shared<Groups>(groups)));
    RunResult result = Run(
        LineFor(server.Port(), extra, {.output = output, .group = newsgroup}),
        options);
    server.Connections();
    if (commands != nullptr) *commands = server.Received();
    return result;
  }
};

// The groups are fetched in the order written, a pattern's matches in name
// order, each group once, negations taking groups out: one LIST ACTIVE
// for the list, one session, one QUIT, and the articles of each group
// behind those of the one before in the one output.
TEST_F(GroupListRunTest, ListAndPatternsFetchInTheirOrderOverOneSession) {
  Groups groups{{{"a.one", 2}, {"a.skip", 1}, {"a.three", 1}, {"b.two", 2}}};
  std::string commands;
  RunResult result =
      RunGroups(groups, "b.two,a.*,!a.skip,a.one", {}, &commands);
  EXPECT_EQ(result.status, 0) << result.standardError;
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(commands, "LIST ACTIVE b.two,a.*,!a.skip,a.one\r\n" +
                          Fetching("b.two", 2) + Fetching("a.one", 2) +
                          Fetching("a.three", 1) + "QUIT\r\n");
  EXPECT_EQ(result.output,
            Wire("b.two", 2) + Wire("a.one", 2) + Wire("a.three", 1));
  EXPECT_EQ(result.log, Closed);

  // Requests sent ahead of their replies give the same.
  result = RunGroups(groups, "b.two,a.*,!a.skip,a.one", {"PIPELINE=3"});
  EXPECT_EQ(result.status, 0) << result.standardError;
  EXPECT_EQ(result.output,
            Wire("b.two", 2) + Wire("a.one", 2) + Wire("a.three", 1));

  // The standard output takes every group, one after another.
  result = RunGroups(groups, "b.two,a.*,!a.skip,a.one", {}, nullptr, "-");
  EXPECT_EQ(result.status, 0) << result.standardError;
  EXPECT_EQ(result.standardOutput,
            Wire("b.two", 2) + Wire("a.one", 2) + Wire("a.three", 1));

  // A list of plain names needs no list of the server's groups, and a
  // server that refuses the wildmat is asked for its whole list.
  RunGroups(groups, "b.two,a.three,b.two", {}, &commands);
  EXPECT_EQ(commands,
            Fetching("b.two", 2) + Fetching("a.three", 1) + "QUIT\r\n");
  groups.refuseWildmat = true;
  result = RunGroups(groups, "a.t*", {}, &commands);
  EXPECT_EQ(result.status, 0) << result.standardError;
  EXPECT_EQ(commands, "LIST ACTIVE a.t*\r\nLIST ACTIVE\r\n" +
                          Fetching("a.three", 1) + "QUIT\r\n");
  EXPECT_EQ(result.output, Wire("a.three", 1));
}

// What cannot be fetched is said, each in its line, and the run goes on
// with the other groups and fails at the end: a pattern that matches no
// group, a group the server refuses, a listed name that cannot safely be
// part of a path (never asked for), a group whose article fails.
TEST_F(GroupListRunTest, FailedGroupsAreSaidAndTheOthersFetched) {
  Groups groups{{{"a.one", 1}, {"z.ok", 2}}, {"z.a/b"}};
  std::string commands;
  RunResult result =
      RunGroups(groups, "a.one,none.*,gone,z.*", {"APPEND"}, &commands);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.standardError,
            "ngfetch: group \"z.a/b\" on 127.0.0.1 cannot safely name a "
            "file: skipped\n"
            "ngfetch: no group on 127.0.0.1 matches none.*\n"
            "ngfetch: group gone: 411 no such group\n");
  EXPECT_EQ(commands, "LIST ACTIVE a.one,none.*,gone,z.*\r\n" +
                          Fetching("a.one", 1) + "GROUP gone\r\n" +
                          Fetching("z.ok", 2) + "QUIT\r\n");
  EXPECT_EQ(result.output, Wire("a.one", 1) + Wire("z.ok", 2));
  EXPECT_EQ(result.log,
            "unsafe group\nno group none.*\n411 no such group\r\n\n" + Closed);

  // Without the server's list the patterns fetch nothing, the plain names
  // are fetched.
  groups.listRefusal = "480 login first\r\n";
  result = RunGroups(groups, "z.*,a.one", {}, &commands);
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(
      result.standardError.ends_with(" refuses LIST ACTIVE: 480 login first\n"))
      << result.standardError;
  EXPECT_EQ(commands,
            "LIST ACTIVE z.*,a.one\r\n" + Fetching("a.one", 1) + "QUIT\r\n");
  EXPECT_EQ(result.output, Wire("a.one", 1));
}

// A lost connection ends the run; the line says in which group and names
// the groups not reached. The state keeps the marks of the groups done,
// and of the articles of the broken group that came.
TEST_F(GroupListRunTest, LostConnectionNamesTheGroupsNotFetched) {
  Groups groups{
      {{"a.one", 1}, {"b.two", 3}, {"c.three", 1}, {"d.four", 1}}, {}, "b.two"};
  std::string state = dir.File("state");
  RunResult result = RunGroups(groups, "a.one,b.two,c.three,d.four",
                               {"STATE", state, "FORMAT=mbox"});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.standardError.find(
                  " in group b.two after 1 of 3 articles; 2 groups not "
                  "fetched: c.three, d.four\n") != std::string::npos)
      << result.standardError;
  EXPECT_EQ(std::count(result.standardError.begin(), result.standardError.end(),
                       '\n'),
            1);
  std::optional<std::string> marks = ReadFileBytes(state);
  ASSERT_TRUE(marks);
  EXPECT_NE(marks->find(" a.one 1\n"), std::string::npos) << *marks;
  EXPECT_NE(marks->find(" b.two 1\n"), std::string::npos) << *marks;
  EXPECT_EQ(marks->find("c.three"), std::string::npos) << *marks;
}

// With requests pipelined the next group's GROUP goes out behind the last
// request of the group before, without waiting for its replies: this
// server answers nothing of the first group until that GROUP has come.
TEST_F(GroupListRunTest, PipelinedRunSendsTheNextGroupAheadOfTheReplies) {
  ScriptedServer::Step first{"220 1 <x>\r\n" + Data("a.one", 1) +
                             "220 2 <x>\r\n" + Data("a.one", 2) +
                             "211 1 1 1 b.two\r\n"};
  first.until = "ARTICLE 1\r\nARTICLE 2\r\nGROUP b.two\r\n";
  ScriptedServer server({Reply(Greeting), Reply("211 2 1 2 a.one\r\n"), first,
                         Reply("220 1 <x>\r\n" + Data("b.two", 1)),
                         Reply(QuitReply)});
  std::string state = dir.File("state");
  RunResult result =
      Run(LineFor(server.Port(), {"PIPELINE=4", "TIMEOUT=5", "STATE", state},
                  {.group = "a.one,b.two"}));
  EXPECT_EQ(result.status, 0) << result.standardError;
  EXPECT_EQ(server.Received(),
            "GROUP a.one\r\nARTICLE 1\r\nARTICLE 2\r\nGROUP b.two\r\n"
            "ARTICLE 1\r\nQUIT\r\n");
  EXPECT_EQ(result.output, Wire("a.one", 2) + Wire("b.two", 1));
  std::optional<std::string> marks = ReadFileBytes(state);
  ASSERT_TRUE(marks);
  EXPECT_NE(marks->find(" a.one 2\n"), std::string::npos) << *marks;
  EXPECT_NE(marks->find(" b.two 1\n"), std::string::npos) << *marks;
}

// A refusal may be a stray line whose request's real reply comes behind
// it: the next group's GROUP then finds an article's reply and the session
// is out of step. The group before keeps its mark at the last reply that
// named its article, and the group is not fetched.
TEST_F(GroupListRunTest, LateReplyBeforeTheNextGroupPutsTheSessionOutOfStep) {
  std::string state = dir.File("state");
  ScriptedServer::Step late = TrickledReply(
      "220 2 <x>\r\n" + Data("a.one", 2), 4096, 300, "423 no such article\r\n");
  ScriptedServer server({Reply(Greeting), Reply("211 2 1 2 a.one\r\n"),
                         Reply("220 1 <x>\r\n" + Data("a.one", 1)), late});
  RunResult result = Run(LineFor(server.Port(), {"STATE", state, "COUNTMSG=1"},
                                 {.group = "a.one,b.two"}));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.standardError,
            "ngfetch: no reply to GROUP b.two from 127.0.0.1 port " +
                std::to_string(server.Port()) +
                ": it sent what no command asked for: 220 2 <x>\n");
  EXPECT_EQ(server.Received(),
            "GROUP a.one\r\nARTICLE 1\r\nARTICLE 2\r\nGROUP b.two\r\n");
  std::optional<std::string> marks = ReadFileBytes(state);
  ASSERT_TRUE(marks);
  EXPECT_NE(marks->find(" a.one 1\n"), std::string::npos) << *marks;
}

// A shared output that cannot be written ends the run: the groups behind
// are not fetched, and the groups before keep their bytes and their marks.
TEST_F(GroupListRunTest, FullDiskInASharedOutputEndsTheRun) {
  Groups groups{{{"a.one", 2}, {"b.two", 2}, {"c.three", 1}}};
  std::string state = dir.File("state");
  RunOptions options;
  options.fileSizeLimit = Wire("a.one", 2).size() + 50;
  std::string commands;
  RunResult result = RunGroups(groups, "a.one,b.two,c.three", {"STATE", state},
                               &commands, {}, options);
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(
      result.standardError.starts_with("ngfetch: cannot write ") &&
      result.standardError.ends_with("; 1 group not fetched: c.three\n"))
      << result.standardError;
  EXPECT_EQ(commands, Fetching("a.one", 2) + Fetching("b.two", 2) + "QUIT\r\n");
  EXPECT_EQ(result.output, Wire("a.one", 2));
  std::optional<std::string> marks = ReadFileBytes(state);
  ASSERT_TRUE(marks);
  EXPECT_NE(marks->find(" a.one 2\n"), std::string::npos) << *marks;
  EXPECT_EQ(marks->find("b.two"), std::string::npos) << *marks;
}

// With %g each group has its file, the same bytes as a run of that group
// alone, in each form; FORMAT=files makes a directory per group. Without
// %g, "%%" stays as written.
TEST_F(GroupListRunTest, PercentGGivesEachGroupTheOutputOfItsOwnRun) {
  Groups groups{{{"a.one", 2}, {"a.two", 3}}};
  for (std::string form : {"wire", "mbox", "files"}) {
    SCOPED_TRACE(form);
    std::string many = dir.File(form + "-%g");
    RunResult result =
        RunGroups(groups, "a.*", {"FORMAT=" + form}, nullptr, many);
    ASSERT_EQ(result.status, 0) << result.standardError;
    for (std::string group : {"a.one", "a.two"}) {
      std::string alone = dir.File(form + "-alone-" + group);
      result = RunGroups(groups, group, {"FORMAT=" + form}, nullptr, alone);
      ASSERT_EQ(result.status, 0) << result.standardError;
      std::string mine = dir.File(form + "-" + group);
      if (form == "files") {
        for (int n = 1; n <= groups.counts[group]; ++n) {
          std::string name = "/" + std::to_string(n);
          EXPECT_EQ(ReadFileBytes(mine + name), ReadFileBytes(alone + name));
          EXPECT_TRUE(ReadFileBytes(mine + name));
        }
      } else {
        EXPECT_EQ(ReadFileBytes(mine), ReadFileBytes(alone));
        EXPECT_TRUE(ReadFileBytes(mine));
      }
    }
  }
  // One plain name takes %g too.
  RunResult one = RunGroups(groups, "a.two", {}, nullptr, dir.File("one-%g"));
  EXPECT_EQ(one.status, 0) << one.standardError;
  EXPECT_EQ(ReadFileBytes(dir.File("one-a.two")), Wire("a.two", 3));
  std::string literal = dir.File("50%%off");
  RunResult result = RunGroups(groups, "a.one", {}, nullptr, literal);
  EXPECT_EQ(result.status, 0) << result.standardError;
  EXPECT_EQ(ReadFileBytes(literal), Wire("a.one", 2));
}

// A NEWSGROUP that cannot be read as a list, or a list FORMAT=files cannot
// take without %g, is a refused command line: its line names the item, and
// nothing is sent.
TEST_F(GroupListRunTest, BadListsAreRefusedLines) {
  struct Case {
    std::string newsgroup;
    std::vector<std::string> extra;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"a,,b", {}, "NEWSGROUP: empty item in \"a,,b\""},
      {"x,comp.[ab", {}, "NEWSGROUP: unbalanced [ in \"comp.[ab\""},
      {"!a.*,!b", {}, "NEWSGROUP: only negations in \"!a.*,!b\""},
      {"a,b",
       {"FORMAT=files"},
       "FORMAT=files with more than one group needs %g in OUTPUTFILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.newsgroup);
    ScriptedServer server({Reply(Greeting)});
    RunResult result =
        Run(LineFor(server.Port(), c.extra, {.group = c.newsgroup}));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.standardError,
              "ngfetch: " + c.said + "\nngfetch: try 'ngfetch --help'\n");
    EXPECT_EQ(result.standardOutput, c.said + "\nups!\n");
    EXPECT_EQ(server.Connections(), 0);
    EXPECT_FALSE(result.output);
  }
}

// Groups appended into one file with a state: each group's mark is its
// own line, and a second run fetches only what is new in one of them,
// behind what the first run appended.
TEST_F(GroupListRunTest, StateKeepsAMarkPerGroupInASharedAppendedOutput) {
  auto groups = std::make_shared<Groups>(
      Groups{{{"a.one", 2}, {"b.two", 1}, {"c.three", 2}}});
  ScriptedServer::Options options = Serving(groups);
  options.sessions = 2;
  ScriptedServer server({Reply(Greeting)}, options);
  std::string state = dir.File("state");
  std::vector<std::string> line =
      LineFor(server.Port(), {"STATE", state, "APPEND"},
              {.group = "a.one,b.two,c.three"});
  RunResult result = Run(line);
  ASSERT_EQ(result.status, 0) << result.standardError;
  ASSERT_TRUE(server.WaitReceived("QUIT\r\n"));
  size_t firstRun = server.ReceivedSoFar().size();
  groups->counts["b.two"] = 2;
  result = Run(line);
  ASSERT_EQ(result.status, 0) << result.standardError;
  server.Connections();
  EXPECT_EQ(server.Received().substr(firstRun),
            "GROUP a.one\r\nGROUP b.two\r\nARTICLE 2\r\n"
            "GROUP c.three\r\nQUIT\r\n");
  std::string second = Wire("b.two", 2).substr(Wire("b.two", 1).size());
  EXPECT_EQ(result.output,
            Wire("a.one", 2) + Wire("b.two", 1) + Wire("c.three", 2) + second);
  std::optional<std::string> marks = ReadFileBytes(state);
  ASSERT_TRUE(marks);
  EXPECT_NE(marks->find(" a.one 2\n"), std::string::npos) << *marks;
  EXPECT_NE(marks->find(" b.two 2\n"), std::string::npos) << *marks;
  EXPECT_NE(marks->find(" c.three 2\n"), std::string::npos) << *marks;
  EXPECT_EQ(marks->find("pending"), std::string::npos) << *marks;
}

// Everything but the commands is the same in both runs.
void ExpectSameRun(const RunResult& got, const RunResult& wanted) {
  EXPECT_EQ(got.status, wanted.status);
  EXPECT_EQ(got.standardError, wanted.standardError);
  EXPECT_EQ(got.standardOutput, wanted.standardOutput);
  EXPECT_EQ(got.output, wanted.output);
  EXPECT_EQ(Escaped(got.log), Escaped(wanted.log));
}

// With requests pipelined, a group the server's list showed has its
// requests sent right behind its GROUP. When the server refuses that
// GROUP, their replies (articles of the group still selected, or
// refusals) are read and dropped: output, log, stderr, marks and exit
// status are those of a run that waited for the GROUP reply.
TEST_F(GroupListRunTest, RequestsBehindARefusedGroupAreDropped) {
  for (bool unselects : {false, true}) {
    SCOPED_TRACE(unselects ? "412 behind the refusal" : "the group before");
    Groups groups{{{"a.one", 3}, {"a.two", 2}}, {"a.pass"}};
    groups.refusalUnselects = unselects;
    auto [listed, plain] =
        RunBoth(groups, "a.*", "a.one,a.pass,a.two", {"PIPELINE=8"});
    EXPECT_EQ(listed.commands, "LIST ACTIVE a.*\r\n" + Fetching("a.one", 3) +
                                   "GROUP a.pass\r\nARTICLE 1\r\n" +
                                   Fetching("a.two", 2) + "QUIT\r\n");
    EXPECT_EQ(listed.result.status, 1);
    EXPECT_EQ(listed.result.output, Wire("a.one", 3) + Wire("a.two", 2));
    ExpectSameRun(listed.result, plain.result);
    EXPECT_EQ(listed.marks, plain.marks);
    EXPECT_TRUE(listed.marks);
  }
}

// A group that changed between the list and its GROUP is fetched as its
// GROUP reply says: of the requests sent ahead, those that are not the
// start of the range it chooses are read and dropped, and the rest of the
// range asked for behind them. Output, log, marks and exit status are those
// of a run that waited for the GROUP reply.
TEST_F(GroupListRunTest, GroupChangedSinceTheListIsFetchedAsItsReplySays) {
  struct Case {
    const char* name;
    int listed;  // the last number the list shows for a.two (4 in fact)
    std::vector<std::string> extra;
    std::string ahead;  // what goes out behind GROUP a.two
  };
  const std::vector<Case> cases = {
      {"new articles", 2, {}, "ARTICLE 1\r\nARTICLE 2\r\n"},
      {"new articles, COUNTMSG",
       2,
       {"COUNTMSG=1"},
       "ARTICLE 1\r\nARTICLE 2\r\n"},
      {"articles gone",
       6,
       {},
       "ARTICLE 1\r\nARTICLE 2\r\nARTICLE 3\r\n"
       "ARTICLE 4\r\nARTICLE 5\r\nARTICLE 6\r\n"},
      {"articles gone, COUNTMSG",
       6,
       {"COUNTMSG=1"},
       "ARTICLE 5\r\nARTICLE 6\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Groups groups{{{"a.one", 2}, {"a.two", 4}}};
    groups.listedAs["a.two"] = c.listed;
    std::vector<std::string> extra = c.extra;
    extra.push_back("PIPELINE=16");
    auto [listed, plain] = RunBoth(groups, "a.*", "a.one,a.two", extra);
    std::string start = "GROUP a.two\r\n" + c.ahead;
    EXPECT_NE(listed.commands.find(start), std::string::npos)
        << Escaped(listed.commands);
    ExpectSameRun(listed.result, plain.result);
    EXPECT_EQ(listed.result.status, 0) << listed.result.standardError;
    EXPECT_TRUE(listed.result.output->ends_with(Data("a.two", 4)));
    EXPECT_EQ(listed.marks, plain.marks);
    ASSERT_TRUE(listed.marks);
    EXPECT_NE(listed.marks->find(" a.two 4\n"), std::string::npos)
        << *listed.marks;
  }
}

// Groups smaller than the pipeline keep it full: behind a listed group's
// requests go the next group's GROUP and its requests. A group that grew
// after the list cannot ask for its new articles behind those: they are
// left to the next run, which its mark lets fetch them.
TEST_F(GroupListRunTest,
       GroupThatGrewBehindTheNextGroupLeavesItsNewToTheNextRun) {
  Groups groups{{{"a.one", 2}, {"a.three", 4}, {"a.two", 1}}};
  groups.listedAs["a.three"] = 2;
  ScriptedServer::Options options = Serving(std::make_shared<Groups>(groups));
  options.sessions = 2;
  ScriptedServer server({Reply(Greeting)}, options);
  std::string state = dir.File("state");
  RunResult result = Run(LineFor(server.Port(), {"PIPELINE=16", "STATE", state},
                                 {.group = "a.*"}));
  EXPECT_EQ(result.status, 0) << result.standardError;
  EXPECT_EQ(result.standardError, "");
  ASSERT_TRUE(server.WaitReceived("QUIT\r\n"));
  size_t firstRun = server.ReceivedSoFar().size();
  EXPECT_EQ(server.ReceivedSoFar(),
            "LIST ACTIVE a.*\r\n" + Fetching("a.one", 2) +
                Fetching("a.three", 2) + Fetching("a.two", 1) + "QUIT\r\n");
  EXPECT_EQ(result.output,
            Wire("a.one", 2) + Wire("a.three", 2) + Wire("a.two", 1));
  EXPECT_EQ(result.log, Closed);
  std::optional<std::string> marks = ReadFileBytes(state);
  ASSERT_TRUE(marks);
  EXPECT_NE(marks->find(" a.three 2\n"), std::string::npos) << *marks;

  result = Run(LineFor(server.Port(), {"PIPELINE=16", "STATE", state},
                       {.group = "a.three"}));
  EXPECT_EQ(result.status, 0) << result.standardError;
  server.Connections();
  EXPECT_EQ(server.Received().substr(firstRun),
            "GROUP a.three\r\nARTICLE 3\r\nARTICLE 4\r\nQUIT\r\n");
  EXPECT_EQ(result.output,
            Wire("a.three", 4).substr(Wire("a.three", 2).size()));
}

// On a terminal the progress line shows the group and its place.
TEST_F(GroupListRunTest, ProgressShowsTheGroupsPlace) {
  Groups groups{{{"a.one", 1}, {"b.two", 2}}};
  RunOptions options;
  options.errorsToTerminal = true;
  RunResult result = RunGroups(groups, "a.one,b.two", {}, nullptr, {}, options);
  EXPECT_EQ(result.status, 0) << result.standardError;
  EXPECT_NE(result.standardError.find("a.one (1/2): 1/1 articles"),
            std::string::npos)
      << Escaped(result.standardError);
  EXPECT_NE(result.standardError.find("b.two (2/2): 2/2 articles"),
            std::string::npos)
      << Escaped(result.standardError);
}

}  // namespace
