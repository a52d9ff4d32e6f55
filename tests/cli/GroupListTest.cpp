#include "cli/GroupList.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

std::string Joined(const Names& names) {
  std::string joined;
  for (const std::string& name : names) {
    joined += (joined.empty() ? "" : " ") + name;
  }
  return joined;
}

// The groups a NEWSGROUP text picks from `server`, or its refusal.
std::string Chosen(const std::string& text, const Names& server,
                   std::string* unmatched = nullptr) {
  GroupList list;
  Outcome read = list.Read(text);
  if (!read.Ok()) return read.failure;
  GroupChoice choice = list.Choose(server);
  if (unmatched) *unmatched = Joined(choice.unmatched);
  return Joined(choice.groups);
}

// Only a text without any of *?[\!, runs as today's single group; anything
// else is read as a list.
TEST(GroupListTest, SingleNameIsATextWithoutListCharacters) {
  struct Case {
    const char* text;
    bool single;
  } cases[] = {
      {"comp.lang.c", true}, {"comp.lang.c++", true},
      {"a]b", true},         {"x-y_z", true},
      {"", false},           {"a,b", false},
      {"a,a", false},        {"comp.*", false},
      {"a?", false},         {"a[b]", false},
      {"a\\b", false},       {"!a", false},
      {"a!b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(GroupList::IsSingleName(c.text), c.single);
  }
}

// The refusal names the item at fault, as the terminal shows it.
TEST(GroupListTest, BadListsAreRefusedNamingTheItem) {
  struct Case {
    const char* text;
    const char* refusal;
  } cases[] = {
      {"comp.[ab", "NEWSGROUP: unbalanced [ in \"comp.[ab\""},
      {"a.b,!comp.[ab,c.d", "NEWSGROUP: unbalanced [ in \"!comp.[ab,c.d\""},
      {"a,comp\\", "NEWSGROUP: \\ escaping nothing in \"comp\\\""},
      {"a,,b", "NEWSGROUP: empty item in \"a,,b\""},
      {"a,", "NEWSGROUP: empty item in \"a,\""},
      {",a", "NEWSGROUP: empty item in \",a\""},
      {"a,!", "NEWSGROUP: empty item in \"a,!\""},
      {"", "NEWSGROUP: empty item in \"\""},
      {"!a.*", "NEWSGROUP: only negations in \"!a.*\""},
      {"!a.*,!b", "NEWSGROUP: only negations in \"!a.*,!b\""},
      {"a,b c", "NEWSGROUP: blank or control byte in \"b c\""},
      {"a,b\r\nQUIT", "NEWSGROUP: blank or control byte in \"b??QUIT\""},
      {"a.*,!b\tc", "NEWSGROUP: blank or control byte in \"!b\tc\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    GroupList list;
    EXPECT_EQ(list.Read(c.text).failure, c.refusal);
  }
}

TEST(GroupListTest, ListsArePickedInTheOrderWritten) {
  const Names server = {"comp.os.linux.misc",
                        "comp.os.linux.answers",
                        "comp.os.linux.setup",
                        "comp.lang.c",
                        "comp.lang.c++",
                        "a.b",
                        "a.b.c",
                        "a.b.d",
                        "a.a",
                        "local.test",
                        "local.big",
                        "local.empty"};
  struct Case {
    const char* name;
    const char* text;
    const char* groups;
    const char* unmatched;
  } cases[] = {
      {"names as written", "comp.lang.c++,comp.lang.c",
       "comp.lang.c++ comp.lang.c", ""},
      {"a pattern's matches in name order", "local.*",
       "local.big local.empty local.test", ""},
      {"a negation takes one group out",
       "comp.os.linux.*,!comp.os.linux.answers",
       "comp.os.linux.misc comp.os.linux.setup", ""},
      {"a later name puts a group back in", "a.*,!a.b*,a.b.c", "a.a a.b.c", ""},
      {"a name in the pattern's place", "a.*,!a.b,a.b.c", "a.a a.b.c a.b.d",
       ""},
      {"a later pattern wins over an earlier negation",
       "!comp.os.linux.answers,comp.os.linux.*",
       "comp.os.linux.answers comp.os.linux.misc comp.os.linux.setup", ""},
      {"a group named twice is fetched once, at its first place",
       "local.test,local.*,local.test", "local.test local.big local.empty", ""},
      {"a name repeated", "a.b,a.b", "a.b", ""},
      {"a later negation takes a plain name out", "a.b,a.a,!a.b", "a.a", ""},
      {"a negating pattern takes a plain name out", "local.test,x.y,!x.*",
       "local.test", ""},
      {"names the server does not list are kept", "no.such,local.*,gone",
       "no.such local.big local.empty local.test gone", ""},
      {"patterns that pick nothing are named", "local.e*,x.*,y?,local.b*",
       "local.empty local.big", "x.* y?"},
      {"a pattern whose matches are all negated picks nothing", "a.b*,!a.b*",
       "", "a.b*"},
      {"a pattern matches no plain name the server lacks", "zz.*,zz.top",
       "zz.top", "zz.*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string unmatched;
    EXPECT_EQ(Chosen(c.text, server, &unmatched), c.groups);
    EXPECT_EQ(unmatched, c.unmatched);
  }
}

// A server that applies the wildmat itself sends only what the list picks;
// the choice must be the one made from its whole list of groups. A seeded
// random search over lists of names, patterns and negations.
TEST(GroupListTest, ServerMatchedListGivesTheSameChoice) {
  const char* itemTexts[] = {"a.b",  "a.*", "!a.b", "!a.b*", "a.b.c", "b.?",
                             "!b.x", "*.c", "zz",   "c",     "!*",    "a.b*"};
  const Names names = {"a.a", "a.b", "a.b.c", "a.b.d",
                       "b.x", "b.y", "c",     "d.c"};
  constexpr uint32_t Seed = 1919;
  std::mt19937 random(Seed);
  for (int i = 0; i < 5000; ++i) {
    std::string text;
    for (size_t items = 1 + random() % 5; items > 0; --items) {
      text += (text.empty() ? "" : ",") +
              std::string(itemTexts[random() % std::size(itemTexts)]);
    }
    Names server;
    for (const std::string& name : names) {
      if (random() % 3 != 0) server.push_back(name);
    }
    GroupList list;
    if (!list.Read(text).Ok()) continue;
    Names matched;
    for (const std::string& name : server) {
      if (list.Picks(name)) matched.push_back(name);
    }
    GroupChoice whole = list.Choose(server);
    GroupChoice byServer = list.Choose(matched);
    SCOPED_TRACE("seed " + std::to_string(Seed) + ": " + text + " on " +
                 Joined(server));
    ASSERT_EQ(Joined(byServer.groups), Joined(whole.groups));
    ASSERT_EQ(Joined(byServer.unmatched), Joined(whole.unmatched));
  }
}

// Only a pattern needs the server's list; it goes out as written, with the
// names beside it, so the server picks what the list picks.
TEST(GroupListTest, WildmatIsTheWholeList) {
  struct Case {
    const char* text;
    bool needsList;
    const char* wildmat;
  } cases[] = {
      {"a.b,c.d", false, "a.b,c.d"},
      {"a.b,!a.b", false, "a.b,!a.b"},
      {"a.b,!x.*", false, "a.b,!x.*"},
      {"local.*", true, "local.*"},
      {"a.b,comp.*,!comp.x", true, "a.b,comp.*,!comp.x"},
      {"a!b", true, "a!b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    GroupList list;
    ASSERT_TRUE(list.Read(c.text).Ok());
    EXPECT_EQ(list.NeedsGroupList(), c.needsList);
    EXPECT_EQ(list.Wildmat(), c.wildmat);
  }
}

}  // namespace
