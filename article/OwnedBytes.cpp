#include "article/OwnedBytes.h"

#include <cstdlib>
#include <limits>
#include <new>

namespace {

// Running out of memory is the standard library's to report, as it does for
// any container: it is asked for more than it can ever give.
[[noreturn]] void OutOfMemory() {
  std::allocator<char> allocator;
  static_cast<void>(allocator.allocate(std::numeric_limits<size_t>::max()));
  std::abort();
}

// Asks again after each call of the program's new handler, as operator new
// does, so that a program that handles running out of memory handles it
// here too.
template <typename Allocate>
void* Retried(Allocate allocate) {
  for (;;) {
    if (void* block = allocate()) return block;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) OutOfMemory();
    handler();
  }
}

}  // namespace

void FreeBytes::operator()(char* bytes) const { std::free(bytes); }

OwnedBytes AllocateBytes(size_t size) {
  void* block = Retried([size] { return std::malloc(size == 0 ? 1 : size); });
  return OwnedBytes(static_cast<char*>(block));
}

void ResizeBytes(OwnedBytes& bytes, size_t size) {
  void* block =
      Retried([&bytes, size] { return std::realloc(bytes.get(), size); });
  static_cast<void>(bytes.release());
  bytes.reset(static_cast<char*>(block));
}
