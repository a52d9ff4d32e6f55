#include "tests/support/ToolOutput.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

std::string ToolOutput(const std::string& program,
                       const std::vector<std::string>& arguments,
                       std::chrono::seconds bound) {
  int fromChild[2];
  if (pipe2(fromChild, O_CLOEXEC) != 0) return "";
  pid_t child = fork();
  if (child == 0) {
    dup2(fromChild[1], 1);
    int nothing = open("/dev/null", O_RDONLY);
    if (nothing >= 0) dup2(nothing, 0);
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(fromChild[1]);
  std::string output;
  auto deadline = std::chrono::steady_clock::now() + bound;
  char chunk[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd entry{fromChild[0], POLLIN, 0};
    if (left.count() <= 0 ||
        poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
      kill(child, SIGKILL);
      break;
    }
    ssize_t count = read(fromChild[0], chunk, sizeof chunk);
    if (count <= 0) break;
    output.append(chunk, static_cast<size_t>(count));
  }
  close(fromChild[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return output;
}
