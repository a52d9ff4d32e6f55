// NntpClient's exchange over a real socket: ReceiveStatusLine returns the
// stream up to its first CR LF, cut at the limit, NUL-terminated, and fails
// when the stream ends before that CR LF; every byte behind the line comes
// back from ReceiveData in order, once, also around EndReply; a command
// sent while no reply is awaited and bytes are held puts the session out of
// step, after which nothing more is handed out. The stream arrives in
// pieces the fuzzer cuts.
//
// Input: one byte with the count of operations (modulo MaxOperations + 1),
// three bytes per operation (kind, then a 16-bit little-endian parameter),
// then the stream in the cut-point form of SplitInput.h.
#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "fuzz/PieceWriter.h"
#include "fuzz/Require.h"
#include "fuzz/SplitInput.h"
#include "nntp/Buffers.h"
#include "nntp/NntpClient.h"

namespace {

constexpr size_t MaxOperations = 64;
constexpr size_t MaxStreamCuts = 32;
constexpr size_t OperationSize = 3;
constexpr int32_t LargestDataLimit = 4096;

enum class Kind { StatusLine, Data, EndReply, Command };

struct Operation {
  Kind kind;
  uint16_t parameter;
};

// memcmp that also takes a null pointer when there is nothing to compare.
bool SameBytes(const char* a, const char* b, size_t count) {
  return count == 0 || std::memcmp(a, b, count) == 0;
}

// What the client must hand out next: the stream from `pos` on. Bytes the
// client dropped count as passed.
struct Expected {
  std::string_view stream;
  size_t pos = 0;
  bool lost = false;      // the client has seen the end of the stream
  bool outOfStep = false;  // bytes came that no command asked for
  uint32_t awaited = 0;   // commands whose status line is unread
  std::string lastBlock;  // what the last ReceiveData gave, for EndReply
};

void StatusLine(NntpClient& client, Expected& expected, int32_t limit) {
  int32_t length = client.ReceiveStatusLine(limit);
  std::string_view stream = expected.stream;
  if (expected.outOfStep) {
    Require(length == -1, "a session out of step reads no more status lines");
    return;
  }
  if (expected.lost && expected.pos == stream.size()) {
    Require(length == -1, "a status line after the end of the stream fails");
    return;
  }
  if (expected.awaited > 0) --expected.awaited;
  size_t crlf = stream.find("\r\n", expected.pos);
  expected.lastBlock.clear();
  if (crlf == stream.npos) {
    // The end of the stream came before the line's end: no reply at all,
    // and what there was of it is gone.
    Require(length == -1,
            "a status line cut short by the end of the stream fails");
    expected.pos = stream.size();
    expected.lost = true;
    return;
  }
  size_t lineEnd = crlf + 2;
  size_t kept = std::min(lineEnd - expected.pos, static_cast<size_t>(limit));
  Require(length >= 0 && length <= limit,
          "a status line never exceeds its limit");
  Require(static_cast<size_t>(length) == kept,
          "a status line runs to the stream's first CR LF or the limit");
  Require(SameBytes(replyBuffer, stream.data() + expected.pos, kept),
          "a status line holds the stream's next bytes");
  Require(replyBuffer[kept] == '\0', "a status line is NUL-terminated");
  std::string_view line(replyBuffer, kept);
  if (lineEnd - expected.pos <= static_cast<size_t>(limit)) {
    Require(line.ends_with("\r\n") && line.find("\r\n") == kept - 2,
            "a status line within the limit ends at its first CR LF");
  }
  expected.pos = lineEnd;
}

void Data(NntpClient& client, Expected& expected, int32_t limit) {
  // Exactly `limit` bytes, so that a write past the limit is caught.
  std::vector<char> block(static_cast<size_t>(limit));
  int32_t received = client.ReceiveData(block.data(), limit);
  std::string_view stream = expected.stream;
  expected.lastBlock.clear();
  if (expected.outOfStep) {
    Require(received == 0, "a session out of step hands out no more data");
    return;
  }
  if (expected.pos == stream.size()) {
    Require(received == 0, "data after the end of the stream is 0 bytes");
    expected.lost = true;
    return;
  }
  Require(received > 0 && received <= limit,
          "data before the end is 1 to limit bytes");
  size_t count = static_cast<size_t>(received);
  Require(SameBytes(block.data(), stream.data() + expected.pos, count),
          "data holds the stream's next bytes: none lost, none repeated");
  expected.pos += count;
  expected.lastBlock.assign(block.data(), count);
}

// Hands back the tail of the last data block, as a caller does with the
// bytes behind a reply's end.
void HandBack(NntpClient& client, Expected& expected, uint16_t parameter) {
  std::string block = std::move(expected.lastBlock);
  expected.lastBlock.clear();
  size_t count = parameter % (block.size() + 1);
  std::string_view rest = std::string_view(block).substr(block.size() - count);
  client.EndReply(rest);
  if (!expected.outOfStep) expected.pos -= count;
}

void Command(NntpClient& client, Expected& expected, PieceWriter& writer) {
  expected.lastBlock.clear();
  if (!expected.lost && !expected.outOfStep) {
    // Bytes the client holds while no reply is awaited answer no command.
    if (expected.awaited == 0 && writer.Received() > expected.pos) {
      expected.outOfStep = true;
    } else {
      ++expected.awaited;
    }
  }
  client.SendCommand("STAT\r\n");
  Require(client.connectionLost || !expected.outOfStep,
          "bytes no command asked for put the session out of step");
}

std::vector<Operation> ReadOperations(const uint8_t*& data, size_t& size) {
  std::vector<Operation> operations;
  if (size == 0) return operations;
  size_t count = std::min<size_t>(data[0] % (MaxOperations + 1),
                                  (size - 1) / OperationSize);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* at = data + 1 + OperationSize * i;
    operations.push_back({static_cast<Kind>(at[0] % 4),
                          static_cast<uint16_t>(at[1] | at[2] << 8)});
  }
  size_t used = 1 + OperationSize * count;
  data += used;
  size -= used;
  return operations;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<Operation> operations = ReadOperations(data, size);
  SplitInput input(data, size, MaxStreamCuts, false);

  int ends[2];
  Require(socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0, "socketpair works");
  Require(fcntl(ends[1], F_SETFL, O_NONBLOCK) == 0,
          "the writer's end is non-blocking");
  NntpClient client;
  Require(client.socketBase != nullptr, "the socket library opens");
  client.sock = ends[0];
  Expected expected;
  expected.stream = input.text;
  {
    PieceWriter writer(ends[1], ends[0], input.chunks);
    for (const Operation& operation : operations) {
      switch (operation.kind) {
        case Kind::StatusLine:
          StatusLine(client, expected,
                     1 + operation.parameter % StatusReceiveLimit);
          break;
        case Kind::Data:
          Data(client, expected, 1 + operation.parameter % LargestDataLimit);
          break;
        case Kind::EndReply:
          HandBack(client, expected, operation.parameter);
          break;
        case Kind::Command:
          Command(client, expected, writer);
          break;
      }
    }
    // Whatever is left comes out as data, then the end.
    while (!expected.outOfStep && expected.pos < expected.stream.size())
      Data(client, expected, DataReceiveLimit);
    Data(client, expected, DataReceiveLimit);
    StatusLine(client, expected, StatusReceiveLimit);
  }
  ::close(ends[0]);
  ::close(ends[1]);
  return 0;
}
