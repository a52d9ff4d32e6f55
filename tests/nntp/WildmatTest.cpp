#include "nntp/Wildmat.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

// Each row is one pattern against one name; the rows of a construct come
// in pairs that tell a match from its near miss.
TEST(WildmatTest, PatternMatchesWholeNames) {
  const MatchCase cases[] = {
      {"comp.lang.c", "comp.lang.c", true},
      {"comp.lang.c", "comp.lang.c++", false},
      {"comp.lang.c", "Comp.lang.c", false},
      {"comp.*", "comp.lang.c", true},
      {"comp.*", "comp.", true},
      {"comp.*", "comp", false},
      {"*", "", true},
      {"*", "any.thing", true},
      {"*.c", "comp.lang.c", true},
      {"*.c", "comp.lang.cc", false},
      {"*lang*", "comp.lang.c", true},
      {"a*b*c", "axxbyybzzc", true},
      {"a*b*c", "axxbyybzzcd", false},
      {"a**b", "ab", true},
      {"*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
       false},
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"comp.lang.?", "comp.lang.c", true},
      {"comp.lang.?", "comp.lang.cc", false},
      {"local.[abc]", "local.b", true},
      {"local.[abc]", "local.d", false},
      {"local.[a-c]x", "local.bx", true},
      {"local.[a-c]x", "local.dx", false},
      {"local.[^a-c]", "local.d", true},
      {"local.[^a-c]", "local.a", false},
      {"local.[!a]", "local.!", true},
      {"local.[!a]", "local.b", false},
      {"[]a]", "]", true},
      {"[]a]", "a", true},
      {"[^]a]", "]", false},
      {"[^]a]", "b", true},
      {"[a-]", "-", true},
      {"[-a]", "-", true},
      {"[a-c-e]", "d", false},
      {"[a-c-e]", "-", true},
      {"[\\]]", "]", true},
      {"[a\\-c]", "b", false},
      {"[a\\-c]", "-", true},
      {"a\\*b", "a*b", true},
      {"a\\*b", "axb", false},
      {"a\\?", "a?", true},
      {"a\\\\b", "a\\b", true},
      {"a\\,b", "a,b", true},
      {"a]b", "a]b", true},
      {"a!b", "a!b", true},
      // A pattern that cannot be matched matches nothing.
      {"comp.[ab", "comp.[ab", false},
      {"comp\\", "comp\\", false},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " against " + c.name);
    EXPECT_EQ(PatternMatches(c.pattern, c.name), c.matches);
  }
}

// A name in UTF-8 matches character by character: "?" takes a whole
// sequence, a set compares code points. Bytes that form no sequence are
// characters of their own, as a name in ISO-8859-1 would expect.
TEST(WildmatTest, Utf8SequencesAreOneCharacter) {
  const MatchCase cases[] = {
      {"pl.?", "pl.\xc3\xa9", true},  // U+00E9 in two bytes
      {"pl.??", "pl.\xc3\xa9", false},
      {"pl.?", "pl.\xe2\x82\xac", true},      // U+20AC in three
      {"pl.?", "pl.\xf0\x9f\x98\x80", true},  // U+1F600 in four
      {"pl.[\xc3\xa0-\xc3\xbf]", "pl.\xc3\xa9", true},
      {"pl.[\xc3\xa0-\xc3\xbf]", "pl.\xc3\x9f", false},
      {"pl.[^\xc3\xa9]", "pl.\xc3\xa8", true},
      {"pl.[^\xc3\xa9]", "pl.\xc3\xa9", false},
      {"pl.\xc3\xa9*", "pl.\xc3\xa9t\xc3\xa9", true},
      {"pl.*\xc3\xa9", "pl.\xc3\xa9t\xc3\xa9", true},
      {"pl.?", "pl.\xe9", true},            // ISO-8859-1 e acute
      {"pl.??", "pl.\xc3", false},          // a lead byte alone is one
      {"pl.??", "pl.\xc3x", true},          // ... also before an ASCII byte
      {"pl.??", "pl.\xc0\xa9", true},       // an overlong form is two bytes
      {"pl.??", "pl.\xed\xa0\x80", false},  // a surrogate is three bytes
      {"pl.???", "pl.\xed\xa0\x80", true},
      // A set compares code points, a character stands for its own bytes.
      {"pl.[\xe9]", "pl.\xc3\xa9", true},
      {"pl.\xe9", "pl.\xc3\xa9", false},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.pattern)) + " against " +
                 testing::PrintToString(std::string(c.name)));
    EXPECT_EQ(PatternMatches(c.pattern, c.name), c.matches);
  }
}

TEST(WildmatTest, ProblemsAreNamed) {
  struct Case {
    const char* pattern;
    const char* problem;  // null: none
  } cases[] = {
      {"comp.[ab", "unbalanced ["},
      {"[", "unbalanced ["},
      {"[]", "unbalanced ["},
      {"[^]", "unbalanced ["},
      {"[a\\]", "unbalanced ["},
      {"[a-\\", "unbalanced ["},
      {"comp\\", "\\ escaping nothing"},
      {"comp\\\\", nullptr},
      {"[]]", nullptr},
      {"a]", nullptr},
      {"comp.*", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const char* problem = PatternProblem(c.pattern);
    EXPECT_EQ(problem ? std::string(problem) : "<none>",
              c.problem ? std::string(c.problem) : "<none>");
  }
}

std::string Shown(const std::vector<WildmatItem>& items) {
  std::string shown;
  for (const WildmatItem& item : items) {
    shown += std::string(item.negated ? "!" : "") + "<" +
             std::string(item.pattern) + ">";
  }
  return shown;
}

// Commas split the list, except one escaped or inside a set; only the
// first ! of an item negates it.
TEST(WildmatTest, ListSplitsAtItsCommas) {
  struct Case {
    const char* wildmat;
    const char* items;
  } cases[] = {
      {"comp.lang.c", "<comp.lang.c>"},
      {"a,!b,c*", "<a>!<b><c*>"},
      {"a,,b", "<a><><b>"},
      {",a,", "<><a><>"},
      {"", "<>"},
      {"!", "!<>"},
      {"!!a", "!<!a>"},
      {"a\\,b,c", "<a\\,b><c>"},
      {"a[,]b,c", "<a[,]b><c>"},
      {"a[,b,c", "<a[,b,c>"},
      {"a\\", "<a\\>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wildmat);
    EXPECT_EQ(Shown(WildmatItems(c.wildmat)), c.items);
  }
}

// The last item that matches a name decides; a name no item matches is
// not matched.
TEST(WildmatTest, LastMatchingItemDecides) {
  const MatchCase cases[] = {
      {"comp.os.linux.*,!comp.os.linux.answers", "comp.os.linux.misc", true},
      {"comp.os.linux.*,!comp.os.linux.answers", "comp.os.linux.answers",
       false},
      {"comp.os.linux.*,!comp.os.linux.answers", "comp.os.minix", false},
      {"!comp.os.linux.answers,comp.os.linux.*", "comp.os.linux.answers", true},
      {"a.*,!a.b*,a.b.c", "a.b.c", true},
      {"a.*,!a.b*,a.b.c", "a.b.d", false},
      {"a.*,!a.b*,a.b.c", "a.c", true},
      {"!a.*", "a.b", false},
      {"!a.*", "b", false},
      {"a,b,c", "b", true},
      {"a[,]b", "a,b", true},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " against " + c.name);
    EXPECT_EQ(WildmatMatches(c.pattern, c.name), c.matches);
  }
}

// On ASCII text a pattern means what the C library's fnmatch makes of it
// (in the C locale, without flags), except "[!", which fnmatch negates,
// and a [ without its ], which fnmatch takes as itself, and its collating
// symbols: a random search
// over the characters that have a meaning in either.
TEST(WildmatTest, AsciiPatternsAgreeWithFnmatch) {
  const std::string patternBytes = "ab.*?[]^-\\";
  const std::string nameBytes = "ab.-]^[\\*?";
  constexpr uint32_t Seed = 20261220;
  std::mt19937 random(Seed);
  auto text = [&](const std::string& bytes) {
    std::string made(random() % 7, ' ');
    for (char& c : made) c = bytes[random() % bytes.size()];
    return made;
  };
  int compared = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string pattern = text(patternBytes);
    std::string name = text(nameBytes);
    if (PatternProblem(pattern) != nullptr) continue;
    // Inside a set, fnmatch reads "[." as the start of a collating symbol.
    if (pattern.find("[.") != std::string::npos &&
        pattern.find('[') != pattern.rfind('[')) {
      continue;
    }
    ++compared;
    bool expected = fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
    ASSERT_EQ(PatternMatches(pattern, name), expected)
        << "seed " << Seed << ": " << testing::PrintToString(pattern)
        << " against " << testing::PrintToString(name);
  }
  EXPECT_GT(compared, 50000);
}

// A name with its special characters escaped is a pattern of that name
// alone, whatever bytes it holds (UTF-8 sequences, broken ones, bytes
// above 0x7F); and "*" matches every name.
TEST(WildmatTest, EscapedNameMatchesOnlyItself) {
  constexpr uint32_t Seed = 3977;
  std::mt19937 random(Seed);
  const std::string favoured = "*?[]\\!,^-\xc3\xa9\xe2\x82\xac";
  auto name = [&] {
    std::string made(random() % 9, ' ');
    for (char& c : made) {
      c = random() % 2 ? favoured[random() % favoured.size()]
                       : static_cast<char>(1 + random() % 255);
    }
    return made;
  };
  for (int i = 0; i < 20000; ++i) {
    std::string text = name();
    std::string other = name();
    std::string pattern;
    for (char c : text) {
      if (std::string_view("*?[\\").find(c) != std::string_view::npos) {
        pattern += '\\';
      }
      pattern += c;
    }
    SCOPED_TRACE("seed " + std::to_string(Seed) + ": " +
                 testing::PrintToString(text) + " and " +
                 testing::PrintToString(other));
    ASSERT_EQ(PatternProblem(pattern), nullptr);
    ASSERT_TRUE(PatternMatches(pattern, text));
    ASSERT_EQ(PatternMatches(pattern, other), other == text);
    ASSERT_TRUE(PatternMatches("*", text));
  }
}

}  // namespace
