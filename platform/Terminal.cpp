#include "platform/Terminal.h"

#include <unistd.h>

#include <cerrno>

bool ErrorsGoToTerminal() { return isatty(STDERR_FILENO) == 1; }

void WriteToErrors(std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<size_t>(written));
  }
}
