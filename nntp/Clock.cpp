#include "nntp/Clock.h"

#include <cstdlib>

namespace {

std::time_t SystemTime() { return std::time(nullptr); }
int SystemRandom() { return std::rand(); }

}  // namespace

std::time_t (*CurrentTime)() = SystemTime;
int (*NextRandom)() = SystemRandom;
