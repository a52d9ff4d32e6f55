#include "tests/integration/SlrnSession.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point After(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(seconds));
}

int MillisecondsUntil(Clock::time_point end) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

bool HaveSlrn() { return access(SlrnProgram, X_OK) == 0; }

SlrnSession::SlrnSession(const std::vector<std::string>& arguments,
                         const std::string& home, int rows, int columns)
    : screen(rows, columns) {
  std::vector<std::string> environment = {
      "HOME=" + home,       "TERM=vt100",  "LANG=C",        "LC_ALL=C",
      "PATH=/usr/bin:/bin", "USER=tester", "LOGNAME=tester"};
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(SlrnProgram));
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);

  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
  if (pid == 0) {
    if (chdir(home.c_str()) != 0) _exit(126);
    execve(SlrnProgram, argv.data(), envp.data());
    _exit(127);
  }
  if (pid < 0) {
    terminal = -1;
    return;
  }
  child = pid;
}

SlrnSession::~SlrnSession() {
  if (child > 0 && !ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  if (terminal >= 0) close(terminal);
}

bool SlrnSession::ReadFor(double seconds) {
  const Clock::time_point end = After(seconds);
  do {
    struct pollfd ready {
      terminal, POLLIN, 0
    };
    int count = poll(&ready, 1, std::min(MillisecondsUntil(end), 50));
    if (count <= 0) continue;
    char chunk[8192];
    ssize_t got = read(terminal, chunk, sizeof chunk);
    // The other side gone reads as EIO on Linux.
    if (got <= 0) return false;
    written.append(chunk, static_cast<size_t>(got));
    screen.Feed(std::string_view(chunk, static_cast<size_t>(got)));
    return true;
  } while (MillisecondsUntil(end) > 0);
  return true;
}

bool SlrnSession::WaitFor(const std::string& text, double seconds) {
  if (terminal < 0) return false;
  const Clock::time_point end = After(seconds);
  while (!screen.Shows(text)) {
    if (MillisecondsUntil(end) == 0) return false;
    if (!ReadFor(MillisecondsUntil(end) / 1000.0)) return screen.Shows(text);
  }
  return true;
}

void SlrnSession::Send(const std::string& keys) {
  if (terminal < 0) return;
  for (size_t sent = 0; sent < keys.size();) {
    ssize_t count = write(terminal, keys.data() + sent, keys.size() - sent);
    if (count <= 0) return;
    sent += static_cast<size_t>(count);
  }
}

bool SlrnSession::WaitForExit(double seconds) {
  if (child <= 0) return false;
  const Clock::time_point end = After(seconds);
  while (!ended) {
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) {
      ended = true;
      break;
    }
    if (MillisecondsUntil(end) == 0) return false;
    if (terminal >= 0 && !ReadFor(0.05)) usleep(10000);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
