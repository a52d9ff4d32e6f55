#include "tests/support/RunFixture.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace {

constexpr auto RunBound = std::chrono::seconds(120);
// A checker such as valgrind makes a run many times slower.
constexpr auto WrappedRunBound = std::chrono::seconds(900);

// The words of NGFETCH_RUN_WRAPPER; none when it is unset or blank.
std::vector<std::string> WrapperWords() {
  std::vector<std::string> words;
  const char* wrapper = std::getenv("NGFETCH_RUN_WRAPPER");
  if (wrapper == nullptr) return words;
  std::istringstream in(wrapper);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

}  // namespace

std::vector<std::string> RunFixture::LineFor(
    int port, const std::vector<std::string>& extra,
    const LineParts& parts) const {
  std::vector<std::string> line = {
      parts.output.empty() ? OutputPath() : parts.output, parts.group,
      parts.host, "PORTNR=" + std::to_string(port)};
  line.insert(line.end(), extra.begin(), extra.end());
  return line;
}

bool RunFixture::Wrapped() { return !WrapperWords().empty(); }

bool RunFixture::Instrumented() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return Wrapped();
#endif
}

void RunFixture::SetUp() {
  binary = dir.File("ngfetch");
  std::error_code error;
  // A link or copy, not a symlink: the program finds its directory through
  // /proc/self/exe, which resolves symlinks.
  std::filesystem::create_hard_link(NGFETCH_BINARY, binary, error);
  if (error) std::filesystem::copy_file(NGFETCH_BINARY, binary, error);
  ASSERT_FALSE(error) << error.message();
}

RunResult RunFixture::Run(const std::vector<std::string>& arguments,
                          const std::string& input) {
  RunOptions options;
  options.input = input;
  return Run(arguments, options);
}

RunResult RunFixture::Run(const std::vector<std::string>& arguments,
                          const RunOptions& options) {
  const std::string& input = options.input;
  RunResult result;
  // Everything the child needs is made before the fork: the server's thread
  // may hold the allocator's lock at that moment.
  std::vector<std::string> words = WrapperWords();
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(binary.data());
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  // The wrapper's report and the program's standard error go to files of
  // their own, outside the test's directory, so that they cannot be taken
  // for the program's files.
  char reportPath[] = "/tmp/ngfetch-wrapper-XXXXXX";
  int report = words.empty() ? -1 : mkstemp(reportPath);
  if (!words.empty() && report < 0) {
    ADD_FAILURE() << "no file for the wrapper's report";
    return result;
  }
  char errorsPath[] = "/tmp/ngfetch-stderr-XXXXXX";
  int errors = mkstemp(errorsPath);
  int terminal = -1;
  std::string terminalName;
  if (options.errorsToTerminal) {
    terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return result;
    }
    terminalName = ptsname(terminal);
  }

  // A forked child starts out with the test's resident pages counted in its
  // peak; freed memory is handed back first so that they are few.
  malloc_trim(0);
  int toChild[2];
  int fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
    return result;
  pid_t child = fork();
  if (child == 0) {
    if (options.addressSpaceLimit > 0) {
      rlimit limit{options.addressSpaceLimit, options.addressSpaceLimit};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (options.fileSizeLimit > 0) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    dup2(toChild[0], 0);
    if (options.noInput) close(0);
    dup2(options.standardOutput >= 0 ? options.standardOutput : fromChild[1],
         1);
    if (terminal >= 0) {
      int side = open(terminalName.c_str(), O_RDWR | O_NOCTTY);
      if (side < 0) _exit(127);
      dup2(side, 2);
      close(side);
    } else {
      dup2(errors, 2);
    }
    if (report >= 0) dup2(report, WrapperReportFd);
    if (options.asUser != 0 &&
        (setgid(options.asGroup) != 0 || setuid(options.asUser) != 0)) {
      _exit(127);
    }
    // A netrc file of the machine's own must not log the tests in.
    setenv("NETRC", "/dev/null", 1);
    for (const auto& [name, value] : options.environment) {
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    if (chdir(dir.Path().c_str()) != 0) _exit(127);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  signal(SIGPIPE, SIG_IGN);
  std::thread terminalReader;
  if (terminal >= 0) {
    terminalReader = std::thread([terminal, &result] {
      char chunk[4096];
      for (;;) {
        ssize_t count = read(terminal, chunk, sizeof chunk);
        // The terminal reports EIO once the last writer has closed it.
        if (count <= 0) break;
        result.standardError.append(chunk, static_cast<size_t>(count));
      }
    });
  }
  if (!input.empty()) {
    ssize_t ignored = write(toChild[1], input.data(), input.size());
    (void)ignored;
  }
  if (!options.inputStaysOpen) close(toChild[1]);
  std::thread watcher;
  if (options.whileRunning) {
    watcher = std::thread([&options, child] { options.whileRunning(child); });
  }

  auto bound = words.empty()
                   ? std::min<std::chrono::seconds>(options.bound, RunBound)
                   : WrappedRunBound;
  auto deadline = std::chrono::steady_clock::now() + bound;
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
  rusage usage{};
  while (wait4(child, &waitStatus, WNOHANG, &usage) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(child, SIGKILL);
      wait4(child, &waitStatus, 0, &usage);
      ADD_FAILURE() << "the run did not end within its bound";
      break;
    }
    pollfd none{-1, 0, 0};
    poll(&none, 0, 10);
  }
  if (options.inputStaysOpen) close(toChild[1]);
  if (watcher.joinable()) watcher.join();
  if (terminalReader.joinable()) terminalReader.join();
  if (terminal >= 0) close(terminal);
  if (errors >= 0) {
    close(errors);
    if (terminal < 0)
      result.standardError = ReadFileBytes(errorsPath).value_or("");
    unlink(errorsPath);
  }
  if (WIFEXITED(waitStatus)) result.status = WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) result.signal = WTERMSIG(waitStatus);
  result.maxRssKb = usage.ru_maxrss;
  result.output = ReadFileBytes(OutputPath());
  result.log = ReadFileBytes(LogPath()).value_or("");
  if (report >= 0) {
    close(report);
    std::string said = ReadFileBytes(reportPath).value_or("");
    unlink(reportPath);
    EXPECT_EQ(said, "") << "the wrapper reported on the run";
  }
  return result;
}
