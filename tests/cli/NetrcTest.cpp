#include "cli/Netrc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/Bytes.h"
#include "tests/support/TempDir.h"

namespace {

constexpr const char* Host = "news.example.org";

// What a lookup is expected to give; a null login or password means the
// entry has none.
struct Expected {
  NetrcOutcome outcome;
  const char* login = nullptr;
  const char* password = nullptr;
  const char* reason = "";
};

constexpr Expected NotFound{NetrcOutcome::NotFound};

Expected Found(const char* login, const char* password) {
  return {NetrcOutcome::Found, login, password};
}

Expected Refused(const char* reason) {
  return {NetrcOutcome::Refused, nullptr, nullptr, reason};
}

void ExpectCredentials(const NetrcCredentials& got, const Expected& want) {
  EXPECT_EQ(static_cast<int>(got.outcome), static_cast<int>(want.outcome));
  EXPECT_EQ(got.hasLogin, want.login != nullptr);
  EXPECT_EQ(got.login, want.login != nullptr ? want.login : "");
  EXPECT_EQ(got.hasPassword, want.password != nullptr);
  EXPECT_EQ(got.password, want.password != nullptr ? want.password : "");
  EXPECT_EQ(got.reason, want.reason);
}

// Which credentials the text gives for a host and a user named on the
// command line (empty when none was).
TEST(NetrcTest, TextsGiveTheCredentialsForHostAndUser) {
  struct Case {
    const char* name;
    std::string text;
    const char* host;
    const char* user;
    Expected expected;
  } cases[] = {
      {"one entry on one line",
       "machine news.example.org login ann password secret\n", Host, "",
       Found("ann", "secret")},
      // An earlier entry's values must not leak into the host's entry.
      {"entries over several lines",
       "machine other.example.org\n  login bob\n  password bobs\n"
       "machine news.example.org\n  login ann\n  password pw\n",
       Host, "", Found("ann", "pw")},
      {"host names compared without case",
       "machine NEWS.Example.org login ann password pw\n", "news.EXAMPLE.ORG",
       "", Found("ann", "pw")},
      {"a name that only starts like the host",
       "machine news.example.org.evil login ann password pw\n", Host, "",
       NotFound},
      {"no entry for the host",
       "machine other.example.org login bob password bobs\n", Host, "",
       NotFound},
      {"default when no machine entry fits",
       "machine other.example.org login bob password bobs\n"
       "default login anonymous password guest\n",
       Host, "", Found("anonymous", "guest")},
      // The host's own entry is the better match wherever a default stands.
      {"machine entry after a default wins",
       "default login anonymous password guest\n"
       "machine news.example.org login ann password pw\n",
       Host, "", Found("ann", "pw")},
      {"first of two defaults",
       "default login one password first\ndefault login two password second\n",
       Host, "", Found("one", "first")},
      {"first of two entries for the host",
       "machine news.example.org login ann password first\n"
       "machine news.example.org login bob password second\n",
       Host, "", Found("ann", "first")},
      // A user on the command line must never be sent another's password.
      {"the user's own entry",
       "machine news.example.org login bob password bobs\n"
       "machine news.example.org login ann password anns\n",
       Host, "ann", Found("ann", "anns")},
      {"entry without login fits the user",
       "machine news.example.org password other login someone\n"
       "machine news.example.org password generic\n"
       "machine news.example.org password third login another\n",
       Host, "ann", Found(nullptr, "generic")},
      {"another user's entry passed over for the default",
       "machine news.example.org login bob password bobs\n"
       "default login ann password anns\n",
       Host, "ann", Found("ann", "anns")},
      {"no entry for this user",
       "machine news.example.org login bob password bobs\n"
       "default login bob password bobs\n",
       Host, "ann", NotFound},
      {"user names compared with case",
       "machine news.example.org login Ann password pw\n", Host, "ann",
       NotFound},
      {"quoted tokens with blanks and escapes",
       "machine news.example.org login \"ann smith\" "
       "password \"a \\\"b\\\" \\\\c\\n\\t\\r\\x\"\n",
       Host, "", Found("ann smith", "a \"b\" \\c\n\t\rx")},
      {"quoted token ends at its quote",
       "machine news.example.org login \"ann\"password pw\n", Host, "",
       Found("ann", "pw")},
      {"quoted empty password",
       "machine news.example.org login ann password \"\"\n", Host, "",
       Found("ann", "")},
      {"comment lines and comments after tokens",
       "# my news servers\nmachine news.example.org # the usual one\n"
       "  login ann\n#  password old\n  password pw\n",
       Host, "", Found("ann", "pw")},
      {"indented comment lines",
       "machine news.example.org\n  # password old\n\t#login bob\n"
       "  login ann password pw\n",
       Host, "", Found("ann", "pw")},
      // Only a '#' that starts a line's first token opens a comment; later
      // in a line it is part of a token, and a password may begin with one.
      {"hash inside a token and in quotes",
       "machine news.example.org login a#b password \"#x\"\n", Host, "",
       Found("a#b", "#x")},
      {"a password that begins with a hash",
       "machine news.example.org login ann password #hash1\n", Host, "",
       Found("ann", "#hash1")},
      {"a hash word later in a line reads as a token",
       "machine news.example.org login ann # x password pw\n", Host, "",
       Found("ann", "pw")},
      // A macro body is text for another program, not entries.
      {"macro body skipped",
       "machine other.example.org login bob password bobs\n"
       "macdef init\nmachine news.example.org login evil password evil\n"
       "\nmachine news.example.org login ann password pw\n",
       Host, "", Found("ann", "pw")},
      {"macro with CR LF line ends",
       "macdef init\r\nmachine news.example.org login evil password evil\r\n"
       "\r\nmachine news.example.org login ann password pw\r\n",
       Host, "", Found("ann", "pw")},
      {"macro body running to the end",
       "machine news.example.org login ann password pw\nmacdef init\n"
       "password evil\n",
       Host, "", Found("ann", "pw")},
      {"account taken and ignored",
       "machine news.example.org login ann account acct password pw\n", Host,
       "", Found("ann", "pw")},
      {"unknown keyword skipped with its value",
       "machine news.example.org port 119 login ann password pw\n", Host, "",
       Found("ann", "pw")},
      // A stray word must not hide the entry behind it.
      {"unknown word before the next entry",
       "machine other.example.org login bob stray\n"
       "machine news.example.org login ann password pw\n",
       Host, "", Found("ann", "pw")},
      {"unknown word at the end", "machine news.example.org login ann stray",
       Host, "", Found("ann", nullptr)},
      {"CR LF line ends and tabs",
       "machine\tnews.example.org\r\n\tlogin\tann\r\n\tpassword\tpw\r\n", Host,
       "", Found("ann", "pw")},
      {"entry without a password", "machine news.example.org login ann\n", Host,
       "", Found("ann", nullptr)},
      {"first login and password of an entry count",
       "machine news.example.org login ann password pw login bob password x\n",
       Host, "", Found("ann", "pw")},
      {"a value is the next token, keyword or not",
       "machine news.example.org login machine password default\n", Host, "",
       Found("machine", "default")},
      {"values before any entry belong to none", "login bob password bobs\n",
       Host, "", NotFound},
      {"empty text", "", Host, "", NotFound},
      {"only blanks and comments", " \t\r\n# nothing\n", Host, "", NotFound},
      // A reason names the line and never the text of a token.
      {"quoted token left open",
       "machine news.example.org\nlogin ann password \"secret\n", Host, "",
       Refused("line 2: a quoted token is not closed")},
      {"keyword without value",
       "machine news.example.org login ann\n# end\npassword", Host, "",
       Refused("line 3: \"password\" has no value")},
      {"macdef without name", "macdef\n", Host, "",
       Refused("line 1: \"macdef\" has no value")},
      // "\n" in quotes stands for a line end; it does not end a line.
      {"escaped line ends are not counted",
       "machine news.example.org login \"a\\nb\\nc\"\npassword", Host, "",
       Refused("line 2: \"password\" has no value")},
      {"line ends in quotes are counted",
       "machine news.example.org login \"a\nb\\\nc\"\npassword", Host, "",
       Refused("line 4: \"password\" has no value")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectCredentials(FindInNetrc(c.text, c.host, c.user), c.expected);
  }
}

// A C-string scan would cut the password at its NUL byte.
TEST(NetrcTest, PasswordWithNulByteIsKeptWhole) {
  using namespace std::string_literals;
  NetrcCredentials found = FindInNetrc("machine h password a\0b\n"s, "h", "");
  EXPECT_EQ(found.password, "a\0b"s);
}

// A wipe that only shortened the text would leave the password in memory.
TEST(NetrcTest, WipeTextOverwritesEveryHeldByte) {
  for (std::string text : {std::string("short"), std::string(100, 'p')}) {
    SCOPED_TRACE(text.size());
    const char* bytes = text.data();
    size_t capacity = text.capacity();
    WipeText(text);
    EXPECT_TRUE(text.empty());
    ASSERT_EQ(text.data(), bytes);
    for (size_t i = 0; i < capacity; ++i) ASSERT_EQ(bytes[i], '\0') << i;
  }
}

// A move copies a short text rather than handing its buffer over, so the
// source would keep a second copy of the password.
TEST(NetrcTest, MoveLeavesNoCopyInTheSource) {
  NetrcCredentials found =
      FindInNetrc("machine h login ann password pw\n", "h", "");
  const char* bytes = found.password.data();
  NetrcCredentials moved = std::move(found);
  EXPECT_EQ(moved.password, "pw");
  EXPECT_TRUE(found.password.empty());
  ASSERT_EQ(found.password.data(), bytes);  // the short text's own buffer
  EXPECT_EQ(std::string(bytes, 2), std::string(2, '\0'));
}

// Sets or unsets an environment variable for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* variable, const char* value) : name(variable) {
    if (const char* old = std::getenv(name)) saved = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (saved) {
      setenv(name, saved->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name;
  std::optional<std::string> saved;
};

class NetrcFileTest : public ::testing::Test {
 protected:
  // Writes `text` to `name` in the temp dir with `mode`; returns its path.
  std::string Write(const std::string& name, const std::string& text,
                    mode_t mode) {
    std::string path = dir.File(name);
    WriteFileBytes(path, text);
    chmod(path.c_str(), mode);
    return path;
  }

  TempDir dir;
};

constexpr const char* HostEntry =
    "machine news.example.org login ann password pw\n";

// The file's mode decides before its text: a netrc others can read has
// already given its passwords away, and one they can write can be made to
// give them to anyone; neither is used.
TEST_F(NetrcFileTest, FilesGiveCredentialsOrARefusalNamingThem) {
  struct Case {
    const char* name;
    std::string text;
    mode_t mode;
    NetrcOutcome outcome;
    std::string reason;  // behind the file's path
  } cases[] = {
      {"owner only", HostEntry, 0600, NetrcOutcome::Found, ""},
      {"owner read only", HostEntry, 0400, NetrcOutcome::Found, ""},
      {"readable by the group", HostEntry, 0640, NetrcOutcome::Refused,
       " is readable by its group; chmod 600 it"},
      {"readable by others", HostEntry, 0604, NetrcOutcome::Refused,
       " is readable by others; chmod 600 it"},
      {"readable by all", HostEntry, 0644, NetrcOutcome::Refused,
       " is readable by its group and others; chmod 600 it"},
      {"refused even without a password", "machine h login ann\n", 0640,
       NetrcOutcome::Refused, " is readable by its group; chmod 600 it"},
      // Whoever may write it may send the password to a server of theirs.
      {"writable by the group", HostEntry, 0620, NetrcOutcome::Refused,
       " is writable by its group; chmod 600 it"},
      {"writable by others", HostEntry, 0602, NetrcOutcome::Refused,
       " is writable by others; chmod 600 it"},
      {"writable by all", HostEntry, 0622, NetrcOutcome::Refused,
       " is writable by its group and others; chmod 600 it"},
      {"readable and writable by the group", HostEntry, 0660,
       NetrcOutcome::Refused, " is readable by its group; chmod 600 it"},
      {"text refused", "machine news.example.org password \"pw\n", 0600,
       NetrcOutcome::Refused, ": line 1: a quoted token is not closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Write("netrc", c.text, c.mode);
    NetrcCredentials found = ReadNetrc(path, Host, "");
    EXPECT_EQ(static_cast<int>(found.outcome), static_cast<int>(c.outcome));
    EXPECT_EQ(found.reason, c.reason.empty() ? "" : path + c.reason);
    if (c.outcome == NetrcOutcome::Found) {
      EXPECT_EQ(found.login, "ann");
      EXPECT_EQ(found.password, "pw");
    } else {
      EXPECT_EQ(found.password, "");
    }
    unlink(path.c_str());
  }
}

// Without a netrc file the run goes on without a password, as before.
TEST_F(NetrcFileTest, MissingFileIsNothingFound) {
  for (std::string path : {dir.File("none"), dir.File("none/.netrc"),
                           std::string(), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    NetrcCredentials found = ReadNetrc(path, Host, "");
    EXPECT_EQ(static_cast<int>(found.outcome),
              static_cast<int>(NetrcOutcome::NotFound));
    EXPECT_EQ(found.reason, "");
  }
}

TEST_F(NetrcFileTest, UnreadableFileIsRefused) {
  std::string directory = dir.File("netrc.d");
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  EXPECT_EQ(ReadNetrc(directory, Host, "").reason,
            directory + " is not a regular file");
  // The owner's own read permission, which root does not need.
  if (geteuid() == 0) return;
  std::string path = Write("locked", HostEntry, 0200);
  EXPECT_EQ(ReadNetrc(path, Host, "").reason,
            "cannot open " + path + ": Permission denied");
}

// $NETRC names the file; otherwise it is .netrc in the home directory.
TEST_F(NetrcFileTest, PathComesFromNetrcThenHome) {
  Write(".netrc", "machine news.example.org login home password fromhome\n",
        0600);
  std::string elsewhere =
      Write("elsewhere",
            "machine news.example.org login env password fromenv\n", 0600);
  ScopedEnv home("HOME", dir.Path().c_str());
  {
    ScopedEnv netrc("NETRC", elsewhere.c_str());
    EXPECT_EQ(NetrcPath(), elsewhere);
    EXPECT_EQ(ReadNetrc(NetrcPath(), Host, "").password, "fromenv");
  }
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    ScopedEnv netrc("NETRC", unset);
    EXPECT_EQ(NetrcPath(), dir.File(".netrc"));
    EXPECT_EQ(ReadNetrc(NetrcPath(), Host, "").password, "fromhome");
  }
  {
    ScopedEnv trailing("HOME", (dir.Path() + "/").c_str());
    ScopedEnv netrc("NETRC", nullptr);
    EXPECT_EQ(NetrcPath(), dir.File(".netrc"));
  }
}

// Without $HOME the passwd entry names the home directory.
TEST(NetrcPathTest, WithoutHomeThePasswdHomeIsUsed) {
  ScopedEnv netrc("NETRC", nullptr);
  ScopedEnv home("HOME", nullptr);
  std::string path = NetrcPath();
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(path.ends_with("/.netrc")) << path;
}

}  // namespace
