#include "output/OutputFile.h"

#include <cstring>

bool OutputFile::Opened(FileResult result) {
  if (!result.Ok()) {
    buffer.Fail(result);
    return false;
  }
  FileFacts facts;
  buffer.mayStall = buffer.file.Facts(facts).Ok() && !facts.regular;
  // A pipe or a terminal has no length to keep.
  if (!buffer.file.Size(openedLength).Ok()) openedLength = 0;
  return true;
}

uint64_t OutputFile::Length() const {
  uint64_t length = 0;
  if (!buffer.file.Size(length).Ok()) return 0;
  return length;
}

bool OutputFile::Open(const char* path) {
  return Opened(buffer.file.OpenForOutput(path, /*append=*/false,
                                          buffer.waitMilliseconds));
}

bool OutputFile::OpenForAppending(const char* path) {
  return Opened(buffer.file.OpenForOutput(path, /*append=*/true,
                                          buffer.waitMilliseconds));
}

bool OutputFile::OpenStandardOutput() {
  return Opened(buffer.file.OpenStandardOutput());
}

bool OutputFile::Flush() {
  stream.flush();
  return !buffer.failed;
}

bool OutputFile::CutBackTo(uint64_t length) {
  FileResult cut = buffer.file.Truncate(length);
  if (!cut.Ok()) buffer.Fail(cut);
  return cut.Ok();
}

bool OutputFile::Sync() {
  stream.flush();
  // A FIFO or a device has no disk to wait for: what its reader took is
  // all there is to count.
  if (buffer.mayStall) return !buffer.failed;
  FileResult synced = buffer.file.Sync();
  if (!synced.Ok()) buffer.Fail(synced);
  return synced.Ok();
}

bool OutputFile::Close() {
  if (!buffer.file.IsOpen()) return !buffer.failed;
  stream.flush();
  FileResult closed = buffer.file.Close();
  if (!closed.Ok()) buffer.Fail(closed);
  return !buffer.failed;
}

void OutputFile::FdBuffer::Fail(FileResult result) {
  if (!failed) error = result;
  failed = true;
}

bool OutputFile::FdBuffer::WriteAll(const char* bytes, size_t count) {
  std::string_view piece(bytes, count);
  FileResult wrote = mayStall ? file.WriteAllWithin(piece, waitMilliseconds)
                              : file.WriteAll(piece);
  if (wrote.Ok()) {
    reached += count;
    return true;
  }
  Fail(wrote);
  return false;
}

bool OutputFile::FdBuffer::Drain() {
  bool ok = WriteAll(space.data(), used);
  used = 0;
  return ok;
}

OutputFile::FdBuffer::int_type OutputFile::FdBuffer::overflow(int_type c) {
  if (!file.IsOpen() || failed) return traits_type::eof();
  if (used == space.size() && !Drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    space[used++] = traits_type::to_char_type(c);
    ++written;
  }
  return traits_type::not_eof(c);
}

std::streamsize OutputFile::FdBuffer::xsputn(const char* bytes,
                                             std::streamsize count) {
  if (!file.IsOpen() || failed) return 0;
  auto size = static_cast<size_t>(count);
  written += size;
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
  if (!file.IsOpen()) return 0;
  return Drain() ? 0 : -1;
}
