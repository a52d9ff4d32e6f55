#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <streambuf>

#include "platform/File.h"

// The file the fetched articles are written to, as a byte stream, gathered
// in 64 kB before each write. Created with mode 0664 (less the umask) when
// missing.
class OutputFile {
 public:
  OutputFile() : stream(&buffer) {}
  ~OutputFile() { Close(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False when the file cannot be opened for writing. Open truncates a file
  // that is present; OpenForAppending keeps what it holds and writes behind
  // it; OpenStandardOutput writes to the process's standard output.
  bool Open(const char* path);
  bool OpenForAppending(const char* path);
  bool OpenStandardOutput();
  // How long an open waits for a FIFO's reader, and each write for a pipe,
  // a FIFO or a device to take more bytes; 0 waits as long as it takes. A
  // break signal ends either wait. Set it before the open.
  void WaitAtMost(long seconds) {
    buffer.waitMilliseconds = seconds > 0 ? int64_t{seconds} * 1000 : -1;
  }
  std::ostream& Stream() { return stream; }
  // Writes out what the stream has gathered. False once a write has failed.
  bool Flush();
  // Cuts the file back to `length` bytes, dropping what a failed write left
  // of a block; writes go on behind it.
  bool CutBackTo(uint64_t length);
  // Flushes and waits until what the file took is on the disk, also after
  // a failed write. False when the sync itself failed.
  bool Sync();
  // The file's length now; 0 for a pipe or a terminal.
  uint64_t Length() const;
  // The file's length when it was opened.
  uint64_t OpenedLength() const { return openedLength; }
  // Flushes and closes. False when a write or the close failed.
  bool Close();
  // True once a write has failed (a full disk, a pipe whose reader has
  // gone); nothing more reaches the file then.
  bool Failed() const { return buffer.failed; }
  // The system's reason for the first failure of Open, a write or Close.
  FileResult Error() const { return buffer.error; }
  // The bytes handed to the stream so far.
  uint64_t Written() const { return buffer.written; }
  // The first of them that the file took whole, in writes that succeeded;
  // the rest may still be in the buffer, or lost in a failed write.
  uint64_t Reached() const { return buffer.reached; }

 private:
  class FdBuffer : public std::streambuf {
   public:
    File file;
    bool failed = false;
    FileResult error;
    uint64_t written = 0;
    // Not a regular file: a reader on the other side may stall the writes.
    bool mayStall = false;
    int64_t waitMilliseconds = -1;
    uint64_t reached = 0;
    // Notes the first failure; nothing more is written after it.
    void Fail(FileResult result);

   protected:
    int_type overflow(int_type c) override;
    int sync() override;
    std::streamsize xsputn(const char* bytes, std::streamsize count) override;

   private:
    bool WriteAll(const char* bytes, size_t count);
    bool Drain();
    std::array<char, 65536> space{};
    size_t used = 0;
  };

  bool Opened(FileResult result);

  FdBuffer buffer;
  std::ostream stream;
  uint64_t openedLength = 0;
};
