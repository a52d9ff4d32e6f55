#include "platform/StateDir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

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
  std::string home;
  if (const char* variable = AbsolutePath("HOME")) {
    home = variable;
  } else {
    home = PasswordDatabaseHome();
    if (home.empty() || home[0] != '/') return {};
  }
  return home + "/.local/state/" + ProgramName;
}

std::string PasswordDatabaseHome() {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> space(suggested > 0 ? static_cast<size_t>(suggested)
                                        : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, space.data(), space.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr) {
    return "";
  }
  return found->pw_dir;
}
