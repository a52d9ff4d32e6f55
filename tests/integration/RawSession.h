#pragma once

#include <string>

// A plain NNTP conversation with a server, for what a test needs to know
// independently of the program: commands go out with CR LF, status lines
// come back read byte by byte from the socket. Every read waits at most a
// bounded time. Owns its socket.
class RawSession {
 public:
  // Connects and reads the greeting; Greeting() is empty when that failed.
  RawSession(const std::string& host, int port);
  ~RawSession();
  RawSession(const RawSession&) = delete;
  RawSession& operator=(const RawSession&) = delete;

  const std::string& Greeting() const { return greeting; }

  // Sends `command` and CR LF; returns the status line with its CR LF, or
  // an empty string when the connection failed.
  std::string Command(const std::string& command);

  // Sends `command`, whose answer is a list (LIST NEWSGROUPS, say), and
  // returns the lines of the list, each ended by LF, leading dots undone;
  // empty when the answer is not 2xx or the connection failed.
  std::string List(const std::string& command);

 private:
  std::string ReadLine();

  int fd = -1;
  std::string greeting;
};
