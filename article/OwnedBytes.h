#pragma once

#include <cstddef>
#include <memory>

// Blocks of bytes from the C library's allocator. Unlike `new`, a block can
// be resized in place: the allocator may extend a large block or move its
// pages without copying them, so a long text is never held twice while it
// grows.

struct FreeBytes {
  void operator()(char* bytes) const;
};

using OwnedBytes = std::unique_ptr<char, FreeBytes>;

// A block of `size` bytes, not initialised.
OwnedBytes AllocateBytes(size_t size);

// Resizes `bytes` to `size` bytes, keeping the first of them; `size` is not
// 0. The block may move.
void ResizeBytes(OwnedBytes& bytes, size_t size);
