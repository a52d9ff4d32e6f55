#pragma once

#include <ios>
#include <ostream>
#include <string_view>

// Writes `bytes` to `out` as out.write does, straight into its buffer: a
// stream that is not good takes nothing and fails, one whose buffer takes
// less goes bad. The output streams here are never tied and never unit-
// buffered, so there is nothing to flush before or after.
inline void WriteBytes(std::ostream& out, std::string_view bytes) {
  if (!out.good()) {
    out.setstate(std::ios::failbit);
    return;
  }
  auto size = static_cast<std::streamsize>(bytes.size());
  if (out.rdbuf()->sputn(bytes.data(), size) != size) {
    out.setstate(std::ios::badbit);
  }
}
