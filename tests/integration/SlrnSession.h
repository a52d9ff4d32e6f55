#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/TerminalScreen.h"

constexpr const char* SlrnProgram = "/usr/bin/slrn";

bool HaveSlrn();

// Debian's slrn running in a pseudo-terminal of a fixed size, TERM=vt100,
// with HOME set to `home` and no NNTPSERVER, so that it reads only the
// files it is given. Every wait is bounded; slrn is killed at the end if it
// is still running.
class SlrnSession {
 public:
  SlrnSession(const std::vector<std::string>& arguments,
              const std::string& home, int rows, int columns);
  ~SlrnSession();
  SlrnSession(const SlrnSession&) = delete;
  SlrnSession& operator=(const SlrnSession&) = delete;

  bool Started() const { return child > 0; }

  // Reads what slrn draws until some row shows `text`, for at most
  // `seconds`; false when it never did.
  bool WaitFor(const std::string& text, double seconds);
  void Send(const std::string& keys);
  std::string Screen() const { return screen.Text(); }
  // Everything slrn wrote, escape sequences and all.
  const std::string& Written() const { return written; }

  // Waits at most `seconds` for slrn's end, reading what it draws; true
  // when it ended by itself with status 0.
  bool WaitForExit(double seconds);

 private:
  // Reads for at most `seconds`; false once the terminal has closed.
  bool ReadFor(double seconds);

  pid_t child = -1;
  int terminal = -1;
  bool ended = false;
  int status = 0;
  TerminalScreen screen;
  std::string written;
};
