#pragma once

#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "fuzz/Require.h"
#include "platform/Deflate.h"

// Whether thread `tid` of this process sleeps, as one waiting for bytes
// does; one that is ready to run but has no processor is not silent.
inline bool Sleeping(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  size_t end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() &&
         line[end + 2] == 'S';
}

// Bytes waiting in the receive queue of `fd`.
inline size_t Queued(int fd) {
  int queued = 0;
  Require(ioctl(fd, FIONREAD, &queued) == 0, "FIONREAD works on the socket");
  return static_cast<size_t>(queued);
}

// Writes the pieces into its end of the pair from a thread of its own, each
// only once the client's end has taken everything before it: the kernel
// joins writes that are queued together into one receive, so this is what
// makes each piece arrive as a receive of its own. Ends the stream after
// the last piece.
//
// A server answers only what it was asked: with `commandsBefore`, piece i
// waits until the client has sent commandsBefore[i] lines (CR LF ended),
// which the writer reads from its end and drops. A client that sends no
// line for a while is waiting for the server instead: the stream ends there.
// Only the time it spends asleep counts, so that a client kept from a
// processor on a busy machine is not taken for one that waits.
// With `plainLines`, what the client sends behind that many lines is one
// DEFLATE stream (after COMPRESS), whose lines are counted as it inflates.
class PieceWriter {
 public:
  PieceWriter(int writeFd, int clientFd, std::vector<std::string_view> toWrite,
              std::vector<size_t> commandsBefore = {},
              size_t plainLines = SIZE_MAX)
      : writeEnd(writeFd),
        clientEnd(clientFd),
        client(gettid()),
        pieces(std::move(toWrite)),
        gates(std::move(commandsBefore)),
        deflatedAfter(plainLines),
        thread([this] { Run(); }) {}
  ~PieceWriter() {
    stopping = true;
    thread.join();
  }
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;

  // How many bytes the client's end has taken from the socket so far.
  size_t Received() {
    std::lock_guard<std::mutex> lock(mutex);
    return written - Queued(clientEnd);
  }

 private:
  // Reads what the client sent, counting its lines.
  void CountCommands() {
    char sent[4096];
    for (;;) {
      ssize_t count = ::recv(writeEnd, sent, sizeof sent, MSG_DONTWAIT);
      if (count == 0) clientClosed = true;
      if (count <= 0) return;
      std::string_view bytes(sent, static_cast<size_t>(count));
      while (!bytes.empty() && inflater == nullptr) {
        bytes = CountLines(bytes);
        if (commands == deflatedAfter) {
          inflater = Deflate::Start();
          Require(inflater != nullptr, "an inflater can be made");
        }
      }
      if (inflater == nullptr || bytes.empty()) continue;
      inflater->Feed(bytes);
      char plain[4096];
      long inflated;
      while ((inflated = inflater->Inflate(plain, sizeof plain)) > 0) {
        for (std::string_view rest(plain, static_cast<size_t>(inflated));
             !rest.empty();) {
          rest = CountLines(rest);
        }
      }
    }
  }

  // Counts the lines of `bytes` up to the one that makes deflatedAfter, and
  // gives back the bytes behind that line.
  std::string_view CountLines(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (lastWasCr && bytes[i] == '\n' && ++commands == deflatedAfter &&
          inflater == nullptr) {
        lastWasCr = false;
        return bytes.substr(i + 1);
      }
      lastWasCr = bytes[i] == '\r';
    }
    return {};
  }

  // Waits until the client has sent `gate` lines; false when it closes, or
  // stays silent and asleep for GateWait first (before its first line,
  // which follows the run's start-up, for FirstLineWait).
  bool AwaitCommands(size_t gate) {
    auto silentSince = std::chrono::steady_clock::now();
    for (size_t seen = commands; !stopping && commands < gate;) {
      CountCommands();
      if (commands != seen) {
        seen = commands;
        silentSince = std::chrono::steady_clock::now();
      } else if (clientClosed) {
        return false;
      } else if (!Sleeping(client)) {
        silentSince = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - silentSince >
                 (commands == 0 ? FirstLineWait : GateWait)) {
        return false;
      }
      sched_yield();
    }
    return true;
  }

  void Run() {
    for (size_t i = 0; i < pieces.size(); ++i) {
      std::string_view piece = pieces[i];
      if (!AwaitCommands(i < gates.size() ? gates[i] : 0)) break;
      while (!stopping && Queued(clientEnd) > 0) sched_yield();
      while (!stopping && !piece.empty()) {
        std::unique_lock<std::mutex> lock(mutex);
        ssize_t sent =
            ::send(writeEnd, piece.data(), piece.size(), MSG_NOSIGNAL);
        // A client that has shut its end down takes nothing more.
        if (sent < 0 && errno == EPIPE) return;
        if (sent < 0) {
          lock.unlock();
          Require(errno == EAGAIN || errno == EINTR, "the writer's send works");
          sched_yield();
          continue;
        }
        written += static_cast<size_t>(sent);
        piece.remove_prefix(static_cast<size_t>(sent));
      }
    }
    // Only the sending half ends here: closing the socket while the
    // client's commands sit unread in it would reset the client's end.
    ::shutdown(writeEnd, SHUT_WR);
  }

  const int writeEnd;
  const int clientEnd;
  const pid_t client;  // the thread that runs the client: the one making this
  const std::vector<std::string_view> pieces;
  static constexpr std::chrono::milliseconds GateWait{20};
  static constexpr std::chrono::milliseconds FirstLineWait{2000};
  const std::vector<size_t> gates;
  const size_t deflatedAfter;
  std::unique_ptr<Deflate> inflater;
  size_t commands = 0;
  bool lastWasCr = false;
  bool clientClosed = false;
  std::mutex mutex;
  size_t written = 0;
  std::atomic<bool> stopping{false};
  std::thread thread;  // last, so that it starts once the rest is set up
};
