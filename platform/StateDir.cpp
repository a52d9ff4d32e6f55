#include "platform/StateDir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace {

constexpr char ProgramName[] = "ngfetch";

// A variable's value when it is an absolute path.
const char* AbsolutePath(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? value : nullptr;
}

}  // namespace

std::string UserStateDirectory() {
  if (const char* state = AbsolutePath("XDG_STATE_HOME")) {
    return std::string(state) + "/" + ProgramName;
  }
  const char* home = AbsolutePath("HOME");
  if (home == nullptr) {
    const passwd* entry = getpwuid(getuid());
    if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/')
      return {};
    home = entry->pw_dir;
  }
  return std::string(home) + "/.local/state/" + ProgramName;
}
