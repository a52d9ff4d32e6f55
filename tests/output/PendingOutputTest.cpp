#include "output/PendingOutput.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "state/StateFile.h"
#include "tests/support/Bytes.h"
#include "tests/support/TempDir.h"

namespace {

constexpr const char* Header =
    "# ngfetch state: SERVER PORT GROUP NUMBER, the highest article fetched\n";
constexpr const char* RecordHeader =
    "# ngfetch output record: the bytes of the output that runs counted\n";

// "DEVICE:INODE" of the file at `path`.
std::string Numbers(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return "(missing)";
  return std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino);
}

// The run's token in a pending line of the newer form in `text`, the word
// behind the file's numbers; empty when there is none.
std::string TokenIn(const std::string& text, size_t* at = nullptr) {
  for (size_t line = 0; line < text.size(); line = text.find('\n', line) + 1) {
    if (text.compare(line, 8, "pending ") != 0) continue;
    size_t numbers = text.find(' ', line + 8) + 1;
    size_t token = text.find(' ', numbers) + 1;
    size_t end = text.find(' ', token);
    if (text.substr(numbers, token - numbers).find(':') == std::string::npos)
      continue;
    if (at != nullptr) *at = token;
    return text.substr(token, end - token);
  }
  return {};
}

// `text` with the run's token shown as TOKEN: a new one is drawn each run.
std::string Tokenless(std::string text) {
  size_t at = 0;
  std::string token = TokenIn(text, &at);
  if (!token.empty()) text.replace(at, token.size(), "TOKEN");
  return text;
}

// `pattern` with each `mark` in it replaced by `value`.
std::string Filled(std::string pattern, const std::string& mark,
                   const std::string& value) {
  for (size_t at = pattern.find(mark); at != std::string::npos;
       at = pattern.find(mark, at + value.size())) {
    pattern.replace(at, mark.size(), value);
  }
  return pattern;
}

class PendingOutputTest : public ::testing::Test {
 protected:
  std::string StatePath() const { return dir.File("state"); }
  std::string OutputPath() const { return dir.File("out file"); }
  std::string RecordPath() const { return OutputPath() + ".ngfetch"; }
  std::string PendingFor(uint64_t length) const {
    return "pending " + std::to_string(length) + " " + Numbers(OutputPath()) +
           " TOKEN " + OutputPath() + "\n";
  }
  std::string RecordOf(const std::string& lines) const {
    return RecordHeader + ("file " + Numbers(OutputPath()) + "\n") + lines;
  }

  // One run's steps: Begin, `appended` written, Finish with `mark` for the
  // group g of news; `finish` false stops it there, as a kill does.
  Outcome Append(const std::string& statePath, const std::string& appended,
                 uint64_t mark, bool finish = true) {
    StateFile state;
    Outcome step = state.Open(statePath, 5);
    if (step.Ok()) AdoptCommitted(state);
    PendingOutput pending;
    if (step.Ok()) step = pending.Begin(&state, OutputPath(), true, 5);
    if (!step.Ok() || !finish) return step;
    std::string now = ReadFileBytes(OutputPath()).value_or("") + appended;
    WriteFileBytes(OutputPath(), now);
    return pending.Finish(state, {MarkLine("news", 119, "g", mark)},
                          now.size());
  }

  TempDir dir;
};

// A run that died while appending left its articles in the output but
// never counted them: the next run cuts them off before appending them
// again, so nothing is doubled and no torn article stays. Lines of the
// older form, without the file's numbers, still cut when their path is
// absolute.
TEST_F(PendingOutputTest, BeginCutsBackWhatADeadRunAppended) {
  struct Case {
    const char* name;
    std::optional<std::string> output;  // before the run; none: missing
    std::optional<uint64_t> pending;    // left by the run that died
    std::string after;
  };
  const Case cases[] = {
      {"first run", std::nullopt, std::nullopt, ""},
      {"no run died", "whole\r\n", std::nullopt, "whole\r\n"},
      {"a run died half-way", "whole\r\nto", 7, "whole\r\n"},
      {"a run died before appending", "whole\r\n", 7, "whole\r\n"},
      {"the file was emptied since", "", 7, ""},
      // The lock on the output creates it, as its open would.
      {"the file was removed since", std::nullopt, 7, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir run;
    std::string statePath = run.File("state");
    std::string outputPath = run.File("out file");
    std::string state = std::string(Header) + "news 119 g 5\n";
    if (c.pending) {
      state +=
          "pending " + std::to_string(*c.pending) + " " + outputPath + "\n";
    }
    WriteFileBytes(statePath, state);
    if (c.output) WriteFileBytes(outputPath, *c.output);

    StateFile file;
    ASSERT_TRUE(file.Open(statePath, 5).Ok());
    PendingOutput pending;
    Outcome begun = pending.Begin(&file, outputPath, true, 5);
    ASSERT_TRUE(begun.Ok()) << begun.failure;
    EXPECT_EQ(ReadFileBytes(outputPath), c.after);
    // The length now is on the disk before anything is appended, in the
    // state and in the output's record.
    std::string length = std::to_string(c.after.size());
    EXPECT_EQ(Tokenless(ReadFileBytes(statePath).value_or("")),
              std::string(Header) + "news 119 g 5\n" + "pending " + length +
                  " " + Numbers(outputPath) + " TOKEN " + outputPath + "\n");
    EXPECT_EQ(ReadFileBytes(outputPath + ".ngfetch"),
              RecordHeader + ("file " + Numbers(outputPath) + "\n") + "done " +
                  length + "\n");
  }
}

// Once the output is closed and the marks set, the pending line goes and
// the new mark stays, other outputs' pending lines untouched; the record
// keeps the length as done.
TEST_F(PendingOutputTest, FinishDropsOnlyThisOutputsPendingLine) {
  WriteFileBytes(StatePath(), std::string(Header) + "news 119 g 5\n" +
                                  "pending 3 /elsewhere\n");
  ASSERT_TRUE(Append(StatePath(), "new\r\n", 9).Ok());
  EXPECT_EQ(ReadFileBytes(StatePath()),
            std::string(Header) + "news 119 g 9\n" + "pending 3 /elsewhere\n");
  EXPECT_EQ(ReadFileBytes(RecordPath()), RecordOf("done 5\n"));
}

TEST_F(PendingOutputTest, AnOutputThatCannotBeMeasuredIsNamed) {
  StateFile state;
  ASSERT_TRUE(state.Open(StatePath(), 5).Ok());
  std::string output = dir.File("plain/out");
  WriteFileBytes(dir.File("plain"), "");
  PendingOutput pending;
  EXPECT_EQ(pending.Begin(&state, output, true, 5).failure,
            "cannot read output file " + output + ": Not a directory");
}

// Two state files, one output: a run of the first dies, one of the second
// appends and finishes, and the first's next run cuts off only its own
// dead bytes, never what the second counted.
TEST_F(PendingOutputTest, ACutNeverTakesWhatAnotherStateCounted) {
  const std::string first = dir.File("first");
  const std::string second = dir.File("second");
  ASSERT_TRUE(Append(first, "a1\n", 1).Ok());
  ASSERT_TRUE(Append(first, "", 2, /*finish=*/false).Ok());
  WriteFileBytes(OutputPath(), "a1\ntorn");  // the dead run's bytes
  ASSERT_TRUE(Append(second, "b1\n", 1).Ok());
  EXPECT_EQ(ReadFileBytes(OutputPath()), "a1\nb1\n");
  ASSERT_TRUE(Append(first, "a2\n", 2).Ok());
  EXPECT_EQ(ReadFileBytes(OutputPath()), "a1\nb1\na2\n");
  EXPECT_EQ(ReadFileBytes(first), std::string(Header) + "news 119 g 2\n");
  EXPECT_EQ(ReadFileBytes(second), std::string(Header) + "news 119 g 1\n");
}

// A run killed after it recorded its marks beside the output but before it
// saved them in its state: the next run takes them from the record, so it
// neither cuts nor fetches those articles again.
TEST_F(PendingOutputTest, MarksRecordedBesideTheOutputAreAdopted) {
  ASSERT_TRUE(Append(StatePath(), "a1\n", 1).Ok());
  ASSERT_TRUE(Append(StatePath(), "", 2, /*finish=*/false).Ok());
  WriteFileBytes(OutputPath(), "a1\na2\n");
  std::string token = TokenIn(ReadFileBytes(StatePath()).value_or(""));
  ASSERT_FALSE(token.empty());
  WriteFileBytes(RecordPath(),
                 RecordOf("done 6\ncommitted " + token + " news 119 g 2\n"));

  StateFile again;
  ASSERT_TRUE(again.Open(StatePath(), 5).Ok());
  AdoptCommitted(again);
  EXPECT_EQ(again.Mark("news", 119, "g"), 2u);
  PendingOutput pending;
  ASSERT_TRUE(pending.Begin(&again, OutputPath(), true, 5).Ok());
  EXPECT_EQ(ReadFileBytes(OutputPath()), "a1\na2\n");
  EXPECT_EQ(Tokenless(ReadFileBytes(StatePath()).value_or("")),
            std::string(Header) + "news 119 g 2\n" + PendingFor(6));
  EXPECT_EQ(ReadFileBytes(RecordPath()), RecordOf("done 6\n"));
}

// A run without a state file that appends cuts off a dead run's bytes too,
// and what it appends is never cut by a later run, which cannot know how
// far it got.
TEST_F(PendingOutputTest, AnAppendWithoutAStateCountsAsDone) {
  ASSERT_TRUE(Append(StatePath(), "a1\n", 1).Ok());
  ASSERT_TRUE(Append(StatePath(), "", 2, /*finish=*/false).Ok());
  WriteFileBytes(OutputPath(), "a1\ntorn");
  {
    PendingOutput plain;
    ASSERT_TRUE(plain.Begin(nullptr, OutputPath(), true, 5).Ok());
    EXPECT_EQ(ReadFileBytes(OutputPath()), "a1\n");
    EXPECT_EQ(ReadFileBytes(RecordPath()), RecordOf(""));
    WriteFileBytes(OutputPath(), "a1\nplain, killed half-w");
  }
  ASSERT_TRUE(Append(StatePath(), "a2\n", 2).Ok());
  EXPECT_EQ(ReadFileBytes(OutputPath()), "a1\nplain, killed half-wa2\n");
}

// A record the program did not write is neither used nor overwritten.
TEST_F(PendingOutputTest, AForeignRecordIsLeftAlone) {
  const std::string foreign = "my own notes about out file\n";
  WriteFileBytes(OutputPath(), "old\n");
  WriteFileBytes(RecordPath(), foreign);
  StateFile state;
  ASSERT_TRUE(state.Open(StatePath(), 5).Ok());
  {
    PendingOutput appending;
    EXPECT_EQ(appending.Begin(&state, OutputPath(), true, 5).failure,
              "output record " + RecordPath() +
                  ": line 1: not a line of an output record: \"" +
                  foreign.substr(0, foreign.size() - 1) + "\"");
  }
  PendingOutput replacing;
  EXPECT_TRUE(replacing.Begin(&state, OutputPath(), false, 5).Ok());
  EXPECT_EQ(ReadFileBytes(RecordPath()), foreign);
  EXPECT_EQ(ReadFileBytes(OutputPath()), "old\n");
}

// What a pending line may cut: only the file it recorded, only as the
// record beside that file allows.
TEST_F(PendingOutputTest, OnlyTheRecordedFileIsCut) {
  struct Case {
    const char* name;
    std::string pendingLine;  // %s: the output's path; %n: its numbers
    bool recordOfOtherFile = false;
    bool rewrittenSince = false;
    std::string after;
  };
  const Case cases[] = {
      {"an older line with a relative path", "pending 3 out file", false, false,
       "old and dead\n"},
      {"a record of a removed file of the same name", "pending 3 %n TOKEN %s",
       true, false, "old and dead\n"},
      {"a run replaced the file since", "pending 3 %n TOKEN %s", false, true,
       "old and dead\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(OutputPath(), "old and dead\n");
    std::string line = Filled(Filled(c.pendingLine, "%s", OutputPath()), "%n",
                              Numbers(OutputPath()));
    WriteFileBytes(StatePath(), std::string(Header) + line + "\n");
    std::remove(RecordPath().c_str());
    if (c.recordOfOtherFile) {
      WriteFileBytes(RecordPath(),
                     std::string(RecordHeader) + "file 1:2\ndone 3\n");
    }
    if (c.rewrittenSince) {
      WriteFileBytes(RecordPath(), RecordOf("done 3\n"));
      PendingOutput rewrite;
      ASSERT_TRUE(rewrite.Begin(nullptr, OutputPath(), false, 5).Ok());
      EXPECT_EQ(ReadFileBytes(RecordPath()), std::nullopt);
    }
    Outcome appended = Append(StatePath(), "", 1);
    EXPECT_TRUE(appended.Ok()) << appended.failure;
    EXPECT_EQ(ReadFileBytes(OutputPath()), c.after);
  }
}

}  // namespace

namespace {

// Groups of one run appending one after another to the output: the group
// a run died in loses only what it appended; the groups finished before it
// keep their bytes and their marks, and nothing of them is cut.
TEST_F(PendingOutputTest, ContinueKeepsTheGroupsFinishedBefore) {
  WriteFileBytes(OutputPath(), "old\r\n");
  {
    StateFile state;
    ASSERT_TRUE(state.Open(StatePath(), 5).Ok());
    PendingOutput pending;
    ASSERT_TRUE(pending.Begin(&state, OutputPath(), true, 5).Ok());
    WriteFileBytes(OutputPath(), "old\r\nfirst\r\n");
    Outcome step = pending.Finish(state, {MarkLine("news", 119, "a", 4)}, 12);
    ASSERT_TRUE(step.Ok()) << step.failure;
    step = pending.Continue(state, 12);
    ASSERT_TRUE(step.Ok()) << step.failure;
    EXPECT_EQ(Tokenless(ReadFileBytes(StatePath()).value_or("")),
              std::string(Header) + "news 119 a 4\n" + PendingFor(12));
    // The second group dies half-way through its article.
    WriteFileBytes(OutputPath(), "old\r\nfirst\r\nsec");
  }
  Outcome next = Append(StatePath(), "again\r\n", 9);
  ASSERT_TRUE(next.Ok()) << next.failure;
  EXPECT_EQ(ReadFileBytes(OutputPath()), "old\r\nfirst\r\nagain\r\n");
  EXPECT_EQ(ReadFileBytes(StatePath()),
            std::string(Header) + "news 119 a 4\nnews 119 g 9\n");
}

}  // namespace
