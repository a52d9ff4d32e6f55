#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

// A relay on 127.0.0.1 in front of a real server: each client that
// connects is joined to a connection of its own to the server, the bytes
// are passed on both ways as they come, and what the clients sent is
// recorded, so a test can count the commands of a whole run. Owns its
// sockets and its thread.
class RecordingRelay {
 public:
  RecordingRelay(const std::string& host, int port);
  ~RecordingRelay();
  RecordingRelay(const RecordingRelay&) = delete;
  RecordingRelay& operator=(const RecordingRelay&) = delete;

  // The port it listens on; 0 when it could not listen.
  int Port() const { return port; }
  // Everything the clients sent since the last call, once the sessions
  // under way have ended (within a bound).
  std::string Received();

 private:
  void Serve();
  void Pass(int client);

  std::string host;
  int serverPort = 0;
  int listener = -1;
  int wake[2] = {-1, -1};  // a byte here ends the relay
  int port = 0;
  std::mutex lock;
  std::condition_variable ended;
  int sessionsUnderWay = 0;
  std::string received;
  std::thread worker;
};
