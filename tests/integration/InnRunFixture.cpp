#include "tests/integration/InnRunFixture.h"

#include <optional>

void InnRunFixture::SetUp() {
  std::optional<InnServer> found = InnServer::FromEnvironment();
  if (!found) {
    GTEST_SKIP() << "NEWSSERVER_HOST is not set (see scripts/newsserver env)";
  }
  server = *found;
  RunFixture::SetUp();
}
