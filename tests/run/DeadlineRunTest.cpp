#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/RunFixture.h"
#include "tests/support/ScriptedServer.h"

namespace {

using namespace std::string_literals;

std::string Data(int n) {
  std::string number = std::to_string(n);
  return "Subject: " + number +
         "\r\nFrom: a@example.org\r\n\r\nline one\r\n"
         "line two\r\nline three\r\n.\r\n";
}

std::string Status(int n) {
  std::string number = std::to_string(n);
  return "220 " + number + " <" + number + "@x>\r\n";
}

// A listener whose queue is full and which never accepts: a connect to it
// waits for an answer that never comes.
class FullListener {
 public:
  FullListener() {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(listener, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    listen(listener, 0);
    for (int& waiting : fillers) {
      waiting = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      connect(waiting, reinterpret_cast<sockaddr*>(&address), length);
    }
  }
  ~FullListener() {
    for (int waiting : fillers) close(waiting);
    close(listener);
  }
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;

  int port = 0;

 private:
  int listener = -1;
  int fillers[4] = {-1, -1, -1, -1};
};

class DeadlineRunTest : public RunFixture {
 protected:
  // A run with its own bound well below the server's patience: one that
  // waits past TIMEOUT fails the test by that bound.
  RunResult RunBounded(const std::vector<std::string>& line) {
    WriteFileBytes(LogPath(), "");
    RunOptions options;
    options.bound = std::chrono::seconds(20);
    return Run(line, options);
  }
};

// TIMEOUT bounds each whole wait, not each receive: a server that sends a
// byte now and then, but never the whole of what is awaited, cannot keep
// the run alive past it, at whatever stage it trickles.
TEST_F(DeadlineRunTest, TrickleAtEachStageEndsAtTheDeadline) {
  const std::string never(100, 'x');
  struct Case {
    const char* name;
    Steps script;
    std::vector<std::string> extra;
    std::string log;
    std::optional<std::string> output;
  } cases[] = {
      {"greeting",
       {TrickledReply("200 news server ready\r\n", 1, 300)},
       {},
       std::string(Connected) + "KONIEC\n",
       std::nullopt},
      // A record header that announces 16 kB of handshake, then a byte at a
      // time.
      {"TLS handshake",
       {TrickledReply("\x16\x03\x03\x40\x00" + never, 1, 300)},
       {"TLS"},
       "fail tls\nno TLS handshake in time\n"s + Connected + "KONIEC\n",
       std::nullopt},
      {"a status line that never ends",
       {Reply("200 ok\r\n"), TrickledReply("211 3 1 3 g" + never, 1, 300)},
       {},
       "fail GROUP\n"s + Closed,
       std::nullopt},
      {"an article's header",
       {Reply("200 ok\r\n"), Reply("211 1 1 1 g\r\n"),
        TrickledReply(Data(1), 8, 300, Status(1))},
       {"COUNTMSG=0"},
       "fail article\n"s + Closed,
       "Subject: 1\r\n\r\n.\r\n"},
      {"an article's body",
       {Reply("200 ok\r\n"), Reply("211 1 1 1 g\r\n"),
        TrickledReply("line one\r\n" + never, 10, 300,
                      Status(1) + "Subject: 1\r\n\r\n")},
       {"COUNTMSG=0"},
       "fail article\n"s + Closed,
       "Subject: 1\r\n\r\nline one\r\n.\r\n"},
      {"a header block",
       {Reply("200 ok\r\n"), Reply("211 1 1 1 g\r\n"),
        TrickledReply("Subject: 1\r\nFrom: a\r\nX: " + never, 11, 300,
                      "221 1 <1@x>\r\n")},
       {"COUNTMSG=0", "ONLYHEADERS"},
       "fail head\n"s + Closed,
       "Subject: 1\r\nFrom: a\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.script);
    std::vector<std::string> extra = c.extra;
    extra.push_back("TIMEOUT=1");
    RunResult result = RunBounded(LineFor(server.Port(), extra));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.log, c.log) << Escaped(result.log);
    EXPECT_EQ(result.output, c.output)
        << Escaped(result.output.value_or("(none)"));
  }
}

TEST_F(DeadlineRunTest, ConnectThatIsNeverAnsweredEndsAtTheDeadline) {
  FullListener full;
  RunResult result = RunBounded(LineFor(full.port, {"TIMEOUT=1"}));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.log, "fail connet\n"s + Connected + "KONIEC\n");
}

// The bound is each reply's own: a slow server that answers every request
// in time is never cut off, however long the whole run takes. With requests
// in flight, a reply's bound starts where the reply before it ended.
TEST_F(DeadlineRunTest, SlowRepliesWithinTheBoundAreTaken) {
  std::string blocks;
  Steps script = {Reply("200 ok\r\n"), Reply("211 4 1 4 g\r\n")};
  for (int n = 1; n <= 4; ++n) {
    script.push_back(
        TrickledReply(Data(n), Data(n).size() / 3 + 1, 300, Status(n)));
    blocks += Data(n);
  }
  for (const char* depth : {"PIPELINE=1", "PIPELINE=4"}) {
    SCOPED_TRACE(depth);
    ScriptedServer server(script);
    RunResult result =
        RunBounded(LineFor(server.Port(), {"COUNTMSG=3", "TIMEOUT=2", depth}));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.log, Closed) << Escaped(result.log);
    EXPECT_EQ(result.output, blocks);
  }
}

// Once the connection is gone nothing more is asked and no more blocks
// are written, however many numbers the group claims: a server that claims
// the whole 64-bit range and closes cannot make the run spin and fill the
// log and the disk.
TEST_F(DeadlineRunTest, LostConnectionEndsTheFetchAtOnce) {
  struct Case {
    const char* name;
    std::string group;
    std::vector<std::string> extra;
    std::string log;
    std::string output;
  } cases[] = {
      {"every number there is",
       "211 18446744073709551615 0 18446744073709551615 g\r\n",
       {"COUNTMSG=-1"},
       "fail article\nfail article\n"s + Closed,
       "\r\n.\r\n\r\n.\r\n"},
      {"three million articles",
       "211 3000000 1 3000000 g\r\n",
       {"COUNTMSG=-1", "PIPELINE=16"},
       "fail article\n"s + Closed,
       "\r\n.\r\n"},
      {"the newest 21 of them",
       "211 3000000 1 3000000 g\r\n",
       {"ONLYHEADERS"},
       "fail head\n"s + Closed,
       "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server({Reply("200 ok\r\n"), Reply(c.group)});
    RunResult result = RunBounded(LineFor(server.Port(), c.extra));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.log, c.log) << Escaped(result.log.substr(0, 500));
    EXPECT_EQ(result.output, c.output);
  }
}

}  // namespace
