#pragma once

#include <ctime>

// The clock and the pseudo-random source that a posting draws from: the
// standard library's time and rand (never seeded). Tests point them at fixed
// values; the program never changes them.
extern std::time_t (*CurrentTime)();
extern int (*NextRandom)();
