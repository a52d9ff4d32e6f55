#include "platform/TestHooks.h"
#include "tests/nntp/ClientFixture.h"

namespace {

using ConnectTest = ClientFixture;

// Only the greeting's first character decides, wherever the segments end.
TEST_F(ConnectTest, GreetingDecidesByItsFirstCharacter) {
  struct Case {
    const char* name;
    const char* greeting;
    size_t segmentSize;
    int32_t expected;
  } cases[] = {
      {"posting allowed", "200 news ready\r\n", 0, 1},
      {"no posting", "201 read only\r\n", 0, 1},
      {"split in bytes", "200 news ready\r\n", 1, 1},
      {"temporarily away", "400 go away\r\n", 0, 0},
      {"refused", "502 no access\r\n", 0, 0},
      {"closed at once", "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer::Options options;
    options.segmentSize = c.segmentSize;
    ScriptedServer greeter({Reply(c.greeting)}, options);
    NntpClient fresh;
    fresh.server = "127.0.0.1";
    fresh.port = greeter.Port();
    EXPECT_EQ(fresh.Connect(), c.expected);
    fresh.socketBase->shutdown(fresh.sock, BSD_SHUT_RDWR);
    fresh.socketBase->CloseSocket(fresh.sock);
    EXPECT_EQ(Log(), "");
  }
}

TEST_F(ConnectTest, EachFailingStepLogsItsText) {
  {
    SetSocketLibraryMissing(true);
    NntpClient withoutLibrary;
    SetSocketLibraryMissing(false);
    EXPECT_EQ(withoutLibrary.socketBase, nullptr);
    EXPECT_EQ(withoutLibrary.Connect(), 0);
  }
  client.server = "";
  EXPECT_EQ(client.Connect(), 0);
  client.server = "127.0.0.1";
  client.port = ClosedPort();
  EXPECT_EQ(client.Connect(), 0);
  EXPECT_EQ(Log(), "fail openlib\nfail gethostbyname\nfail connet\n");
}

// The port is a 16-bit number on the wire: the bits above are dropped.
TEST_F(ConnectTest, PortUsesItsLow16Bits) {
  ScriptedServer greeter({Reply("200 ok\r\n")});
  client.server = "127.0.0.1";
  client.port = greeter.Port() + 65536;
  EXPECT_EQ(client.Connect(), 1);
  client.socketBase->shutdown(client.sock, BSD_SHUT_RDWR);
  client.socketBase->CloseSocket(client.sock);
}

}  // namespace
