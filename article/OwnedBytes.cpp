#include "article/OwnedBytes.h"

#include <cstdlib>
#include <limits>

namespace {

// Running out of memory is the standard library's to report, as it does for
// any container: it is asked for more than it can ever give.
[[noreturn]] void OutOfMemory() {
  std::allocator<char> allocator;
  static_cast<void>(allocator.allocate(std::numeric_limits<size_t>::max()));
  std::abort();
}

}  // namespace

void FreeBytes::operator()(char* bytes) const { std::free(bytes); }

OwnedBytes AllocateBytes(size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) OutOfMemory();
  return OwnedBytes(static_cast<char*>(block));
}

void ResizeBytes(OwnedBytes& bytes, size_t size) {
  void* block = std::realloc(bytes.get(), size);
  if (block == nullptr) OutOfMemory();
  static_cast<void>(bytes.release());
  bytes.reset(static_cast<char*>(block));
}
