#pragma once

#include "tests/integration/InnServer.h"
#include "tests/support/RunFixture.h"

// Whole runs of the program against the local INN server (scripts/newsserver
// env); each test skips itself when the server's variables are not set.
class InnRunFixture : public RunFixture {
 protected:
  void SetUp() override;

  InnServer server;
};
