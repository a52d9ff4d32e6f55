#pragma once

#include <cstdint>

// True when `number` addresses an article of a group whose numbers run from
// `first` to `last`: not 0, and between the two.
inline bool InGroupRange(uint64_t number, uint64_t first, uint64_t last) {
  return number != 0 && number <= last && number >= first;
}
