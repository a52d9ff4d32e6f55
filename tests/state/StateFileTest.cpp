#include "state/StateFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <random>

#include "platform/File.h"
#include "platform/TestHooks.h"
#include "tests/support/Bytes.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/TempDir.h"

namespace {

constexpr const char* Header =
    "# ngfetch state: SERVER PORT GROUP NUMBER, the highest article fetched\n";

class StateFileTest : public ::testing::Test {
 protected:
  void TearDown() override { ClearFileWriteFault(); }

  std::string Path() const { return dir.File("state"); }
  void Holding(const std::string& text) { WriteFileBytes(Path(), text); }
  std::string Held() const { return ReadFileBytes(Path()).value_or("<none>"); }

  // The directory's names other than the state file and its lock.
  std::vector<std::string> Others() const {
    std::vector<std::string> names;
    EXPECT_TRUE(ListDirectory(dir.Path(), names).Ok());
    std::erase_if(names, [](const std::string& name) {
      return name == "state" || name == "state.lock";
    });
    return names;
  }

  TempDir dir;
};

struct Mark {
  const char* server;
  uint16_t port;
  const char* group;
  uint64_t number;
};

// Each kind of line is read, or refused with the file, the line's number
// and the line itself named, never dropped.
TEST_F(StateFileTest, ReadsEachFormOfLineOrNamesTheBadOne) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Mark> marks;
    const char* pendingPath;
    uint64_t pendingLength;
    std::string failure;  // after "state file <path>: "; empty when read
  };
  const Case cases[] = {
      {"empty", "", {}, nullptr, 0, ""},
      {"one mark",
       "news.example.org 119 comp.lang.c 48213\n",
       {{"news.example.org", 119, "comp.lang.c", 48213}},
       nullptr,
       0,
       ""},
      {"comments, blank lines, tabs, no last LF",
       "# mine\n\n \t\n  # indented\nnews\t563  alt.test\t 7",
       {{"news", 563, "alt.test", 7}},
       nullptr,
       0,
       ""},
      {"servers, ports and groups apart",
       "a 119 g 1\nA.x 119 g 2\na 120 g 3\na 119 h 4\n",
       {{"a", 119, "g", 1},
        {"a.X", 119, "g", 2},
        {"a", 120, "g", 3},
        {"a", 119, "h", 4}},
       nullptr,
       0,
       ""},
      {"highest number",
       "n 65535 g 18446744073709551615\n",
       {{"n", 65535, "g", UINT64_MAX}},
       nullptr,
       0,
       ""},
      {"pending with blanks in its path",
       "pending 1048576  /home/ann/my news/out \n",
       {},
       "/home/ann/my news/out ",
       1048576,
       ""},
      {"pending with the file's numbers and the run's token",
       "pending 10 2049:131 Xy7Kq2 /home/ann/my news/out\n",
       {},
       "/home/ann/my news/out",
       10,
       ""},
      {"an older pending line whose relative path looks like numbers",
       "pending 10 2049:131 Xy7Kq2 out\n",
       {},
       "2049:131 Xy7Kq2 out",
       10,
       ""},
      {"three fields",
       "# x\nnews 119 alt.test\n",
       {},
       nullptr,
       0,
       "line 2: expected SERVER PORT GROUP NUMBER or pending LENGTH PATH: "
       "\"news 119 alt.test\""},
      {"five fields",
       "news 119 alt.test 5 6\n",
       {},
       nullptr,
       0,
       "line 1: expected SERVER PORT GROUP NUMBER or pending LENGTH PATH: "
       "\"news 119 alt.test 5 6\""},
      {"port 0",
       "news 0 g 5\n",
       {},
       nullptr,
       0,
       "line 1: the port must be a decimal from 1 to 65535: \"news 0 g 5\""},
      {"port too high",
       "news 65536 g 5\n",
       {},
       nullptr,
       0,
       "line 1: the port must be a decimal from 1 to 65535: \"news 65536 g "
       "5\""},
      {"port a name",
       "news nntp g 5\n",
       {},
       nullptr,
       0,
       "line 1: the port must be a decimal from 1 to 65535: \"news nntp g 5\""},
      {"number too high",
       "news 119 g 18446744073709551616\n",
       {},
       nullptr,
       0,
       "line 1: the article number must be an unsigned 64-bit decimal: "
       "\"news 119 g 18446744073709551616\""},
      {"number signed",
       "news 119 g +5\n",
       {},
       nullptr,
       0,
       "line 1: the article number must be an unsigned 64-bit decimal: "
       "\"news 119 g +5\""},
      {"pending without a path",
       "pending 10 \n",
       {},
       nullptr,
       0,
       "line 1: expected pending LENGTH PATH: \"pending 10 \""},
      {"pending length a word",
       "pending ten /x\n",
       {},
       nullptr,
       0,
       "line 1: the length must be an unsigned 64-bit decimal: "
       "\"pending ten /x\""},
      {"CR LF line ends",
       "news 119 g 5\r\n",
       {},
       nullptr,
       0,
       "line 1: a control byte in the line: \"news 119 g 5?\""},
      {"the same group twice",
       "news 119 g 5\n# c\nNEWS 119 g 6\n",
       {},
       nullptr,
       0,
       "line 3: repeats the server, port and group of line 1: \"NEWS 119 g "
       "6\""},
      {"the same output twice",
       "pending 1 /o\npending 2 /o\n",
       {},
       nullptr,
       0,
       "line 2: repeats the output path of line 1: \"pending 2 /o\""},
      {"a long line",
       "x " + std::string(100, 'y') + "\n",
       {},
       nullptr,
       0,
       "line 1: expected SERVER PORT GROUP NUMBER or pending LENGTH PATH: "
       "\"x " +
           std::string(58, 'y') + "...\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Holding(c.text);
    StateFile state;
    Outcome opened = state.Open(Path(), 5);
    if (!c.failure.empty()) {
      EXPECT_EQ(opened.failure, "state file " + Path() + ": " + c.failure);
      EXPECT_EQ(state.Save().failure,
                "state file " + Path() + " was not read; it is left as it is");
      EXPECT_EQ(Held(), c.text);
      continue;
    }
    ASSERT_TRUE(opened.Ok()) << opened.failure;
    for (const Mark& mark : c.marks) {
      EXPECT_EQ(state.Mark(mark.server, mark.port, mark.group), mark.number)
          << mark.server << ' ' << mark.port << ' ' << mark.group;
    }
    EXPECT_EQ(state.Mark("other", 119, "g"), std::nullopt);
    if (c.pendingPath != nullptr) {
      EXPECT_EQ(state.Pending(c.pendingPath), c.pendingLength);
    }
  }
}

// A run updates its own line only: other servers' and groups' lines,
// comments and odd spacing come back byte for byte and in their order.
TEST_F(StateFileTest, SaveRewritesOnlyTheLinesThatChanged) {
  Holding(
      "# my own note\n"
      "a.example  119   alt.one 10\n"
      "\n"
      "b.example 119 alt.two 20\n"
      "pending 5 /tmp/out one\n"
      "c.example 563 alt.three\t30\n");
  {
    StateFile state;
    ASSERT_TRUE(state.Open(Path(), 5).Ok());
    ASSERT_TRUE(state.SetMark("B.EXAMPLE", 119, "alt.two", 25).Ok());
    ASSERT_TRUE(state.SetMark("d.example", 119, "alt.four", 1).Ok());
    ASSERT_TRUE(state.SetPending("/tmp/out two", 9).Ok());
    state.ClearPending("/tmp/out one");
    ASSERT_TRUE(state.Save().Ok());
  }
  std::string expected = std::string(Header) +
                         "# my own note\n"
                         "a.example  119   alt.one 10\n"
                         "\n"
                         "b.example 119 alt.two 25\n"
                         "c.example 563 alt.three\t30\n"
                         "d.example 119 alt.four 1\n"
                         "pending 9 /tmp/out two\n";
  EXPECT_EQ(Held(), expected) << Escaped(Held());

  // Read back, the file says the same, and saving it again changes nothing.
  StateFile again;
  ASSERT_TRUE(again.Open(Path(), 5).Ok());
  EXPECT_EQ(again.Mark("b.example", 119, "alt.two"), 25u);
  EXPECT_EQ(again.Pending("/tmp/out two"), 9u);
  EXPECT_EQ(again.Pending("/tmp/out one"), std::nullopt);
  ASSERT_TRUE(again.Save().Ok());
  EXPECT_EQ(Held(), expected);
}

// A missing file is made at once, so that a place where no state can be
// kept is found before anything is fetched.
TEST_F(StateFileTest, AMissingFileIsCreatedOnOpen) {
  StateFile state;
  ASSERT_TRUE(state.Open(Path(), 5).Ok());
  EXPECT_EQ(Held(), Header);
  EXPECT_TRUE(ReadFileBytes(Path() + ".lock").has_value());

  StateFile nowhere;
  Outcome opened = nowhere.Open(dir.File("missing/state"), 5);
  EXPECT_EQ(opened.failure, "cannot lock " + dir.File("missing/state.lock") +
                                ": No such file or directory");
}

TEST_F(StateFileTest, AFileThatCannotBeReadIsNamed) {
  ASSERT_TRUE(MakeDirectory(Path(), 0775, false).Ok());
  StateFile state;
  EXPECT_EQ(state.Open(Path(), 5).failure,
            "cannot read state file " + Path() + ": Is a directory");
}

// Names that the line form cannot hold would make a file that the next
// run refuses to read; they are refused before they are kept.
TEST_F(StateFileTest, NamesTheFileCannotHoldAreRefused) {
  StateFile state;
  ASSERT_TRUE(state.Open(Path(), 5).Ok());
  std::string in = " in state file " + Path() + ": ";
  struct Case {
    const char* name;
    Outcome outcome;
    std::string failure;
  };
  const Case cases[] = {
      {"blank in a server", state.SetMark("a b", 119, "g", 1),
       "cannot keep server \"a b\"" + in +
           "a host name must not be empty, hold blanks or control bytes, or "
           "be the word pending"},
      {"server pending", state.SetMark("pending", 119, "g", 1),
       "cannot keep server \"pending\"" + in +
           "a host name must not be empty, hold blanks or control bytes, or "
           "be the word pending"},
      {"empty group", state.SetMark("a", 119, "", 1),
       "cannot keep group \"\"" + in +
           "a group name must not be empty or hold blanks or control bytes"},
      {"port 0", state.SetMark("a", 0, "g", 1),
       "cannot keep port \"0\"" + in + "a port is 1 to 65535"},
      {"line end in a path", state.SetPending("/x\nnews 119 g 99", 1),
       "cannot keep output path \"/x?news 119 g 99\"" + in +
           "a path must not be empty, start with a blank or hold control "
           "bytes"},
      {"path with a leading blank", state.SetPending(" /x", 1),
       "cannot keep output path \" /x\"" + in +
           "a path must not be empty, start with a blank or hold control "
           "bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.outcome.failure, c.failure);
  }
  EXPECT_EQ(state.Text(), Header);
}

// A save that fails half-way (a full disk) leaves the old state whole and
// no temporary file behind; the marks held are kept for another try.
TEST_F(StateFileTest, AFailedSaveLeavesTheOldFile) {
  std::string old = std::string(Header) + "news 119 g 5\n";
  Holding(old);
  StateFile state;
  ASSERT_TRUE(state.Open(Path(), 5).Ok());
  ASSERT_TRUE(state.SetMark("news", 119, "g", 6).Ok());
  SetFileWriteFault({.chunk = 7, .failAfter = 20, .error = ENOSPC});
  EXPECT_EQ(state.Save().failure,
            "cannot save state file " + Path() + ": No space left on device");
  EXPECT_EQ(Held(), old);
  EXPECT_TRUE(Others().empty());

  ClearFileWriteFault();
  ASSERT_TRUE(state.Save().Ok());
  EXPECT_EQ(Held(), std::string(Header) + "news 119 g 6\n");
}

// What a save killed before its rename leaves beside the state is cleared
// by the next run; other files are not touched.
TEST_F(StateFileTest, OpenRemovesTemporaryFilesOfKilledSaves) {
  WriteFileBytes(dir.File(".state.tmp-Ab12Cd"), "half");
  WriteFileBytes(dir.File(".state.tmp-Ab12C"), "mine");
  WriteFileBytes(dir.File("notes"), "mine");
  StateFile state;
  ASSERT_TRUE(state.Open(Path(), 5).Ok());
  std::vector<std::string> others = Others();
  std::sort(others.begin(), others.end());
  EXPECT_EQ(others, (std::vector<std::string>{".state.tmp-Ab12C", "notes"}));
}

// A second run waits for the first one's lock up to its bound, then gives
// up with a message, and never reads or writes the file meanwhile.
TEST_F(StateFileTest, ASecondRunGivesUpAfterItsBound) {
  Holding("news 119 g 5\n");
  StateFile first;
  ForkedChild holder([&] { return first.Open(Path(), 5).Ok(); });
  ASSERT_TRUE(holder.Started());
  ResetLockAttempts();
  StateFile second;
  EXPECT_EQ(second.Open(Path(), 1).failure,
            "cannot lock " + Path() + ".lock within 1 s: another run holds it");
  EXPECT_GT(LockAttempts(), 2);
  EXPECT_EQ(second.Save().failure,
            "state file " + Path() + " was not read; it is left as it is");
  EXPECT_EQ(Held(), "news 119 g 5\n");
}

// A run waiting for the lock reads the file only once it holds the lock,
// so it sees what the first run saved and both lines survive.
TEST_F(StateFileTest, RunsOneAfterTheOtherKeepEachOthersLines) {
  StateFile first;
  ForkedChild holder([&] { return first.Open(Path(), 5).Ok(); },
                     [&] {
                       if (first.SetMark("news", 119, "one", 1).Ok()) {
                         first.Save();
                       }
                     });
  ASSERT_TRUE(holder.Started());
  StateFile second;
  Outcome opened;
  EXPECT_TRUE(
      LetGoWhileWaiting(holder, [&] { opened = second.Open(Path(), 60); }));
  EXPECT_TRUE(holder.Finish());
  ASSERT_TRUE(opened.Ok()) << opened.failure;
  ASSERT_TRUE(second.SetMark("news", 119, "two", 2).Ok());
  ASSERT_TRUE(second.Save().Ok());
  EXPECT_EQ(Held(), std::string(Header) + "news 119 one 1\nnews 119 two 2\n");
}

// A run killed at any moment of a save leaves the old state or the new
// one, whole: never a torn file, an unreadable one or a lost line.
TEST_F(StateFileTest, AKilledSaveLeavesTheOldOrTheNewState) {
  constexpr int Rounds = 40;
  std::string others = "# mine\nother.example 119 alt.x 77\n";
  Holding(std::string(Header) + others + "news 119 g 0\n");
  unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  uint64_t mark = 0;
  for (int round = 0; round < Rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int progress[2];
    ASSERT_EQ(pipe(progress), 0);
    uint64_t start = mark;
    pid_t child = fork();
    if (child == 0) {
      close(progress[0]);
      StateFile state;
      if (!state.Open(Path(), 30).Ok()) _exit(1);
      // Each save is reported once it is done; the parent kills the child
      // before it ends.
      for (uint64_t next = start + 1; next < start + 100000; ++next) {
        if (!state.SetMark("news", 119, "g", next).Ok()) _exit(1);
        if (!state.Save().Ok()) _exit(1);
        char byte = 's';
        if (write(progress[1], &byte, 1) != 1) _exit(1);
      }
      _exit(0);
    }
    ASSERT_GT(child, 0);
    close(progress[1]);
    int wanted = std::uniform_int_distribution<int>(1, 4)(random);
    int saves = 0;
    char byte = 0;
    while (saves < wanted && read(progress[0], &byte, 1) == 1) ++saves;
    // A seeded stretch of work moves the kill to any point of a save.
    volatile uint64_t spin = 0;
    uint64_t spins = std::uniform_int_distribution<uint64_t>(0, 200000)(random);
    for (uint64_t i = 0; i < spins; ++i) spin = spin + i;
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    while (read(progress[0], &byte, 1) == 1) ++saves;
    close(progress[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself";

    StateFile state;
    ASSERT_TRUE(state.Open(Path(), 30).Ok());
    std::optional<uint64_t> found = state.Mark("news", 119, "g");
    ASSERT_TRUE(found.has_value());
    // The save after the last reported one may have been renamed in.
    EXPECT_TRUE(*found == start + saves || *found == start + saves + 1)
        << *found << " after " << saves << " saves from " << start;
    EXPECT_EQ(Held(), std::string(Header) + others + "news 119 g " +
                          std::to_string(*found) + "\n");
    EXPECT_TRUE(Others().empty());
    mark = *found;
  }
}

}  // namespace
