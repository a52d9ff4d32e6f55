#include "cli/OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool OutputFile::Open(const char* path) {
  buffer.fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
  buffer.failed = buffer.fd < 0;
  return buffer.fd >= 0;
}

bool OutputFile::Close() {
  if (buffer.fd < 0) return !buffer.failed;
  stream.flush();
  if (close(buffer.fd) != 0) buffer.failed = true;
  buffer.fd = -1;
  return !buffer.failed;
}

bool OutputFile::FdBuffer::WriteAll(const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t written = write(fd, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      failed = true;
      return false;
    }
    bytes += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

bool OutputFile::FdBuffer::Drain() {
  bool ok = WriteAll(space.data(), used);
  used = 0;
  return ok;
}

OutputFile::FdBuffer::int_type OutputFile::FdBuffer::overflow(int_type c) {
  if (fd < 0 || failed) return traits_type::eof();
  if (used == space.size() && !Drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    space[used++] = traits_type::to_char_type(c);
  }
  return traits_type::not_eof(c);
}

std::streamsize OutputFile::FdBuffer::xsputn(const char* bytes,
                                             std::streamsize count) {
  if (fd < 0 || failed) return 0;
  auto size = static_cast<size_t>(count);
  if (size > space.size() - used) {
    if (!Drain()) return 0;
    // A long line goes straight to the file instead of through the buffer.
    if (size >= space.size()) return WriteAll(bytes, size) ? count : 0;
  }
  std::memcpy(space.data() + used, bytes, size);
  used += size;
  return count;
}

int OutputFile::FdBuffer::sync() {
  if (fd < 0) return 0;
  return Drain() ? 0 : -1;
}
