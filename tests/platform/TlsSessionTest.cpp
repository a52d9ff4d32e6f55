#include "platform/TlsSession.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

using namespace std::string_literals;

// A name the TLS library does not take for the certificate check was let
// through unchecked: the handshake then ran against a shorter name (one cut
// at a NUL byte) or against none. Such a name ends the start before a byte
// of the handshake goes out.
TEST(TlsSessionTest, NameTheCheckCannotTakeSendsNothing) {
  const std::string refused = "cannot check the certificate against the name ";
  struct Case {
    const char* name;
    std::string peerName;
    std::string shown;  // as the reason names it: a NUL byte escaped, cut
  } cases[] = {
      {"a NUL byte in a host name", "news.example\0.evil.example"s,
       "news.example\\0.evil.example"},
      {"a NUL byte behind an address", "127.0.0.1\0.evil"s,
       "127.0.0.1\\0.evil"},
      {"an empty name", "", ""},
      {"a name too long to send as SNI", std::string(300, 'a') + ".example",
       std::string(64, 'a') + "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    std::string reason;
    EXPECT_EQ(TlsSession::Start(ends[0], "", c.peerName, 200, reason), nullptr);
    EXPECT_EQ(reason, refused + c.shown);
    char byte;
    EXPECT_EQ(read(ends[1], &byte, 1), -1) << "the handshake began";
    close(ends[0]);
    close(ends[1]);
  }
}

}  // namespace
