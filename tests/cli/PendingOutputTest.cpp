#include "cli/PendingOutput.h"

#include <gtest/gtest.h>

#include <optional>

#include "cli/StateFile.h"
#include "tests/support/Bytes.h"
#include "tests/support/TempDir.h"

namespace {

constexpr const char* Header =
    "# ngfetch state: SERVER PORT GROUP NUMBER, the highest article fetched\n";

class PendingOutputTest : public ::testing::Test {
 protected:
  std::string StatePath() const { return dir.File("state"); }
  std::string OutputPath() const { return dir.File("out file"); }

  TempDir dir;
};

// A run that died while appending left its articles in the output but
// never counted them: the next run cuts them off before appending them
// again, so nothing is doubled and no torn article stays.
TEST_F(PendingOutputTest, BeginCutsBackWhatADeadRunAppended) {
  struct Case {
    const char* name;
    std::optional<std::string> output;  // before the run; none: missing
    std::optional<uint64_t> pending;    // left by the run that died
    std::optional<std::string> after;
  };
  const Case cases[] = {
      {"first run", std::nullopt, std::nullopt, std::nullopt},
      {"no run died", "whole\r\n", std::nullopt, "whole\r\n"},
      {"a run died half-way", "whole\r\nto", 7, "whole\r\n"},
      {"a run died before appending", "whole\r\n", 7, "whole\r\n"},
      {"the file was emptied since", "", 7, ""},
      {"the file was removed since", std::nullopt, 7, std::nullopt},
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
    Outcome begun = BeginAppending(file, outputPath);
    ASSERT_TRUE(begun.Ok()) << begun.failure;
    EXPECT_EQ(ReadFileBytes(outputPath), c.after);
    // The length now is on the disk before anything is appended.
    std::string length = std::to_string(c.after ? c.after->size() : 0);
    EXPECT_EQ(ReadFileBytes(statePath), std::string(Header) + "news 119 g 5\n" +
                                            "pending " + length + " " +
                                            outputPath + "\n");
  }
}

// Once the output is closed and the marks set, the pending line goes and
// the new mark stays, other outputs' pending lines untouched.
TEST_F(PendingOutputTest, FinishDropsOnlyThisOutputsPendingLine) {
  WriteFileBytes(StatePath(), std::string(Header) + "news 119 g 5\n" +
                                  "pending 3 /elsewhere\n");
  StateFile state;
  ASSERT_TRUE(state.Open(StatePath(), 5).Ok());
  ASSERT_TRUE(BeginAppending(state, OutputPath()).Ok());
  ASSERT_TRUE(state.SetMark("news", 119, "g", 9).Ok());
  ASSERT_TRUE(FinishAppending(state, OutputPath()).Ok());
  EXPECT_EQ(ReadFileBytes(StatePath()),
            std::string(Header) + "news 119 g 9\n" + "pending 3 /elsewhere\n");
}

TEST_F(PendingOutputTest, AnOutputThatCannotBeMeasuredIsNamed) {
  StateFile state;
  ASSERT_TRUE(state.Open(StatePath(), 5).Ok());
  std::string output = dir.File("plain/out");
  WriteFileBytes(dir.File("plain"), "");
  EXPECT_EQ(BeginAppending(state, output).failure,
            "cannot read output file " + output + ": Not a directory");
}

}  // namespace
