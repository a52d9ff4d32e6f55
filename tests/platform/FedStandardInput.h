#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

// Standard input replaced, for the life of this object, by a pipe that holds
// `typed` and is then closed, as a program sees a line piped into it.
class FedStandardInput {
 public:
  explicit FedStandardInput(const std::string& typed) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    EXPECT_EQ(write(ends[1], typed.data(), typed.size()),
              static_cast<ssize_t>(typed.size()));
    close(ends[1]);
    saved = dup(0);
    dup2(ends[0], 0);
    close(ends[0]);
  }
  ~FedStandardInput() {
    dup2(saved, 0);
    close(saved);
  }
  FedStandardInput(const FedStandardInput&) = delete;
  FedStandardInput& operator=(const FedStandardInput&) = delete;

  // What is left of the input, read from the descriptor itself: bytes the C
  // library read ahead into stdin's buffer are not among them.
  std::string Rest() {
    std::string rest;
    char chunk[256];
    for (ssize_t count; (count = read(0, chunk, sizeof chunk)) > 0;)
      rest.append(chunk, static_cast<size_t>(count));
    return rest;
  }

 private:
  int saved = -1;
};
