#pragma once

#include <ctime>

#include "nntp/Clock.h"

// Points the clock and the random source at values a test chooses, and puts
// the standard library's back when it goes.
class FixedSources {
 public:
  FixedSources(std::time_t time, int random)
      : savedTime(CurrentTime), savedRandom(NextRandom) {
    Set(time, random);
    CurrentTime = [] { return fixedTime; };
    NextRandom = [] { return fixedRandom; };
  }
  ~FixedSources() {
    CurrentTime = savedTime;
    NextRandom = savedRandom;
  }
  FixedSources(const FixedSources&) = delete;
  FixedSources& operator=(const FixedSources&) = delete;

  void Set(std::time_t time, int random) {
    fixedTime = time;
    fixedRandom = random;
  }

 private:
  inline static std::time_t fixedTime = 0;
  inline static int fixedRandom = 0;
  std::time_t (*savedTime)();
  int (*savedRandom)();
};
