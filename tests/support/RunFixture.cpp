#include "tests/support/RunFixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

namespace {

constexpr auto RunBound = std::chrono::seconds(120);

}  // namespace

void RunFixture::SetUp() {
  binary = dir.File("ngfetch");
  std::error_code error;
  // A link or copy, not a symlink: the program finds its directory through
  // /proc/self/exe, which resolves symlinks.
  std::filesystem::create_hard_link(NGFETCH_BINARY, binary, error);
  if (error) std::filesystem::copy_file(NGFETCH_BINARY, binary, error);
  ASSERT_FALSE(error) << error.message();
}

RunResult RunFixture::Run(const std::vector<std::string>& arguments, const std::string& input) {
  RunResult result;
  int toChild[2];
  int fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return result;
  pid_t child = fork();
  if (child == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    if (chdir(dir.Path().c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    argv.push_back(binary.data());
    for (const std::string& argument : arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  signal(SIGPIPE, SIG_IGN);
  if (!input.empty()) {
    ssize_t ignored = write(toChild[1], input.data(), input.size());
    (void)ignored;
  }
  close(toChild[1]);

  auto deadline = std::chrono::steady_clock::now() + RunBound;
  char chunk[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd entry{fromChild[0], POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t count = read(fromChild[0], chunk, sizeof chunk);
    if (count <= 0) break;
    result.standardOutput.append(chunk, static_cast<size_t>(count));
  }
  close(fromChild[0]);

  int waitStatus = 0;
  while (waitpid(child, &waitStatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(child, SIGKILL);
      waitpid(child, &waitStatus, 0);
      ADD_FAILURE() << "the run did not end within its bound";
      break;
    }
    pollfd none{-1, 0, 0};
    poll(&none, 0, 10);
  }
  if (WIFEXITED(waitStatus)) result.status = WEXITSTATUS(waitStatus);
  result.output = ReadFileBytes(OutputPath());
  result.log = ReadFileBytes(LogPath()).value_or("");
  return result;
}
