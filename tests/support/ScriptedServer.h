#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// A news server on 127.0.0.1 that plays a fixed script, for the byte-level
// cases a real server cannot be made to produce: replies split into given
// segments, a connection that ends after byte k. It records every byte the
// client sent.
class ScriptedServer {
 public:
  struct Step {
    std::string reply;           // sent once the client's command has arrived
    std::string until = "\r\n";  // what ends the client's command
    int delayMilliseconds = 0;   // a server that answers late
    // A long reply made while it is sent, never held whole: after `reply`,
    // `pattern` `repeat` times, then `tail`.
    std::string pattern{};
    size_t repeat = 0;
    std::string tail{};
    // The run of '#' in `pattern` takes each repetition's number, in
    // decimal with leading zeros: lines that all differ.
    bool numbered = false;
    // A server that trickles: after all the above, `trickled` goes out
    // `trickleSize` bytes at a time with a pause before each piece.
    std::string trickled{};
    size_t trickleSize = 1;
    int trickleMilliseconds = 0;
    // After this reply the session goes on in TLS (STARTTLS, with the
    // options' certificate), or the client's side is deflated (COMPRESS
    // DEFLATE: the replies after it the test deflates itself).
    bool startTls = false;
    bool startsCompression = false;
  };

  struct Options {
    size_t segmentSize = 0;  // 0: each reply in one send
    uint32_t randomSeed =
        0;  // non-zero: segments of random sizes 1..segmentSize
    size_t dropAfter =
        SIZE_MAX;  // end the connection once this many bytes went out
    // Session i ends its connection after dropAfterEach[i] bytes (SIZE_MAX:
    // never), in place of dropAfter, for the sessions it names.
    std::vector<size_t> dropAfterEach{};
    int sessions = 1;   // connections served one after another
    bool ipv6 = false;  // listen on ::1 instead of 127.0.0.1
    bool silentAtEnd =
        false;  // after the script, keep still instead of closing
    std::string tlsCertificate{};  // PEM files: speak TLS from the first byte
    std::string tlsKey{};
    bool tlsOnStartTls = false;  // ... or only from a step that says so
    // A server that answers what it is asked: once the script has run out,
    // each further command (its line without CR LF) gets answer(command)
    // as its reply; an empty answer ends the session.
    std::function<std::string(const std::string&)> answer{};
  };

  // The first step is the greeting, sent as soon as a client connects. After
  // the last step the server ends its side of the connection and records
  // what the client still sends until it closes.
  explicit ScriptedServer(std::vector<Step> script);
  ScriptedServer(std::vector<Step> script, Options options);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int Port() const { return port; }
  // Everything the clients sent; waits for the sessions to end.
  std::string Received();
  // What the clients sent so far, without waiting.
  std::string ReceivedSoFar();
  // Waits, within `bound`, until the clients have sent `text`; false when
  // they did not.
  bool WaitReceived(std::string_view text,
                    std::chrono::seconds bound = std::chrono::seconds(20));
  // Stops waiting for clients that have not connected yet, lets the session
  // under way end, and tells how many clients connected.
  int Connections();

 private:
  class Connection;
  void Serve();
  void ServeSession(Connection& client);
  bool SendReply(Connection& client, const Step& step, uint32_t& random);
  bool SendBytes(Connection& client, std::string_view bytes, bool& started,
                 uint32_t& random);
  void StopWaiting();
  // Waits `milliseconds`; false when the server is told to stop meanwhile.
  bool Pause(int milliseconds);

  std::vector<Step> script;
  Options options;
  int listener = -1;
  int wake[2] = {-1, -1};  // a byte here ends the wait for the next client
  int port = 0;
  int connections = 0;
  size_t sentTotal = 0;
  size_t dropAfter = SIZE_MAX;  // the session under way's
  std::mutex lock;
  std::string received;
  void* tlsContext =
      nullptr;  // the TLS library's server context, when TLS is on
  std::thread worker;
};

// A whole script, the greeting first.
using Steps = std::vector<ScriptedServer::Step>;

// A step whose reply is `reply` and whose command ends with CR LF.
inline ScriptedServer::Step Reply(std::string reply) {
  return {std::move(reply)};
}

// A step whose reply is `head`, `pattern` `count` times and `tail`, made
// while it is sent.
inline ScriptedServer::Step RepeatedReply(std::string head, std::string pattern,
                                          size_t count, std::string tail) {
  ScriptedServer::Step step{std::move(head)};
  step.pattern = std::move(pattern);
  step.repeat = count;
  step.tail = std::move(tail);
  return step;
}

// A step whose reply `text` trickles out `size` bytes at a time, each piece
// `milliseconds` after the one before.
inline ScriptedServer::Step TrickledReply(std::string text, size_t size,
                                          int milliseconds,
                                          std::string first = "") {
  ScriptedServer::Step step{std::move(first)};
  step.trickled = std::move(text);
  step.trickleSize = size;
  step.trickleMilliseconds = milliseconds;
  return step;
}

// A port on 127.0.0.1 on which nothing listens.
int ClosedPort();
