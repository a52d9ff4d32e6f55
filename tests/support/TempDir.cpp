#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>

TempDir::TempDir() {
  char pattern[] = "/tmp/ngfetch-test-XXXXXX";
  const char* made = mkdtemp(pattern);
  path = made != nullptr ? made : "/tmp";
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (path != "/tmp") std::filesystem::remove_all(path, ignored);
}
