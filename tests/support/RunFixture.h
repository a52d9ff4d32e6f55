#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

// What one run of the program left behind.
struct RunResult {
  int status = -1;                    // exit status; -1 when killed or timed out
  std::string standardOutput;
  std::optional<std::string> output;  // the output file, if it exists
  std::string log;                    // error.log beside the binary
};

// Whole runs of build/ngfetch. Each test gets a fresh directory holding its
// own copy of the binary, so the log beside it is the test's own.
class RunFixture : public ::testing::Test {
 protected:
  void SetUp() override;

  // Runs the copied binary with `arguments` in the test directory, feeding
  // `input` on standard input; ends it after a generous bound.
  RunResult Run(const std::vector<std::string>& arguments, const std::string& input = "");

  std::string OutputPath() const { return dir.File("out.txt"); }
  std::string LogPath() const { return dir.File("error.log"); }

  TempDir dir;
  std::string binary;
};
