#pragma once

#include <cstdio>
#include <cstdlib>

// Stops the run when a property of the code under test does not hold. The
// fuzzer treats the abort as a crash and keeps the input that caused it.
inline void Require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}
