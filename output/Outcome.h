#pragma once

#include <string>

// The result of a step that can fail for a reason the user must read: empty
// on success, otherwise one English sentence naming the file it concerns,
// ready for the terminal.
struct Outcome {
  std::string failure;

  bool Ok() const { return failure.empty(); }
};
