#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// The progress line a person watching the terminal sees while articles
// arrive: the group, articles done of all, bytes written, articles per
// second and the time left, redrawn in place at most ten times a second on
// standard error. A progress that is not shown does nothing.
class Progress {
 public:
  Progress(bool shown, std::string group, uint64_t total);

  // One more article done, `bytes` more written.
  void Advance(uint64_t bytes);
  // Draws the last state and ends the line, so that it stays readable and
  // whatever follows starts on a line of its own. Later calls do nothing.
  void Finish();

 private:
  void Draw();

  bool shown;
  std::string group;
  uint64_t total;
  uint64_t done = 0;
  uint64_t bytes = 0;
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point drawn{};
};
