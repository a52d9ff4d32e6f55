#include <fcntl.h>
#include <netdb.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/RunFixture.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestCertificates.h"

namespace {

constexpr char ArticleData[] =
    "Subject: s\r\nFrom: a@b\r\n\r\nline\r\n..dot\r\n.\r\n";

std::vector<ScriptedServer::Step> OneArticle() {
  return {Reply("200 ok\r\n"), Reply("211 1 1 1 g\r\n"),
          Reply(std::string("220 1 <1@x>\r\n") + ArticleData)};
}

class ConnectionOptionsRunTest : public RunFixture {
 protected:
  std::vector<std::string> Line(const std::string& host, int port,
                                std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), "COUNTMSG=0");
    return LineFor(port, extra, {.host = host});
  }
};

// A TLS connection carries the same session as a plain one, and the
// certificate is checked against the address the user named.
TEST_F(ConnectionOptionsRunTest, TlsFetchGivesTheSameOutputAsPlain) {
  TestAuthority authority(dir.Path(), "test");
  TestAuthority::Issued server =
      authority.Issue("server", {"localhost", "127.0.0.1"});
  ScriptedServer::Options options;
  options.tlsCertificate = server.certificateFile;
  options.tlsKey = server.keyFile;
  ScriptedServer secure(OneArticle(), options);
  RunResult result =
      Run(Line("127.0.0.1", secure.Port(),
               {"TLS", "CAFILE=" + authority.CertificateFile()}));
  EXPECT_EQ(result.status, 0) << result.log;
  EXPECT_EQ(result.output, ArticleData);
  EXPECT_EQ(result.log, "CLOSE\nKONIEC\n");
  EXPECT_EQ(secure.Received(), "GROUP g\r\nARTICLE 1\r\nQUIT\r\n");
}

// A certificate that does not prove the server is who the user asked for
// ends the run before any command, a password above all, is sent.
TEST_F(ConnectionOptionsRunTest, UntrustedCertificatesAreRefused) {
  TestAuthority authority(dir.Path(), "test");
  TestAuthority stranger(dir.Path(), "stranger");
  struct Case {
    const char* name;
    TestAuthority::Issued certificate;
    const char* host;
    const char* reason;
  } cases[] = {
      {"another host name", authority.Issue("other", {"news.example.org"}),
       "localhost", "hostname mismatch"},
      {"another address", authority.Issue("other-ip", {"10.1.2.3"}),
       "127.0.0.1", "IP address mismatch"},
      {"expired",
       authority.Issue("expired", {"localhost", "127.0.0.1"}, -30, -1),
       "127.0.0.1", "certificate has expired"},
      {"issuer not in CAFILE",
       stranger.Issue("foreign", {"localhost", "127.0.0.1"}), "127.0.0.1",
       "unable to get local issuer certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer::Options options;
    options.tlsCertificate = c.certificate.certificateFile;
    options.tlsKey = c.certificate.keyFile;
    ScriptedServer secure(OneArticle(), options);
    WriteFileBytes(LogPath(), "");
    RunResult result = Run(Line(c.host, secure.Port(),
                                {"TLS", "CAFILE=" + authority.CertificateFile(),
                                 "USERNAME=ann", "PASSWORD=pw"}));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.log, std::string("fail tls\n") + c.reason + "\n" +
                              Connected + "KONIEC\n");
    EXPECT_EQ(secure.Received(), "");
    EXPECT_FALSE(result.output.has_value());
  }
}

TEST_F(ConnectionOptionsRunTest, SilentServerEndsTheRunAfterTheWaitBound) {
  struct Case {
    const char* name;
    std::vector<ScriptedServer::Step> script;
    const char* log;
  } cases[] = {
      {"no greeting", {}, ""},
      {"no reply to GROUP",
       {Reply("200 ok\r\n")},
       "fail GROUP\nCLOSE\nKONIEC\n"},
      {"stalls inside an article",
       {Reply("200 ok\r\n"), Reply("211 1 1 1 g\r\n"),
        Reply("220 1\r\nSubject: s\r\n\r\npart")},
       "fail article\nCLOSE\nKONIEC\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer::Options options;
    options.silentAtEnd = true;
    ScriptedServer silent(c.script, options);
    WriteFileBytes(LogPath(), "");
    RunResult result = Run(Line("127.0.0.1", silent.Port(), {"TIMEOUT=1"}));
    EXPECT_EQ(result.status, 1);
    std::string log =
        c.script.empty() ? std::string(Connected) + "KONIEC\n" : c.log;
    EXPECT_EQ(result.log, log);
  }
}

TEST_F(ConnectionOptionsRunTest, WaitingForeverStillGetsALateAnswer) {
  std::vector<ScriptedServer::Step> script = OneArticle();
  script[2].delayMilliseconds = 1500;
  ScriptedServer late(script);
  RunResult result = Run(Line("127.0.0.1", late.Port(), {"TIMEOUT=0"}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, ArticleData);
}

bool ResolvesToBothFamilies(const char* name) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0) return false;
  bool v4 = false;
  bool v6 = false;
  for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    v4 = v4 || entry->ai_family == AF_INET;
    v6 = v6 || entry->ai_family == AF_INET6;
  }
  freeaddrinfo(found);
  return v4 && v6;
}

TEST_F(ConnectionOptionsRunTest, Ipv6LiteralReachesTheServer) {
  ScriptedServer::Options options;
  options.ipv6 = true;
  ScriptedServer v6(OneArticle(), options);
  RunResult result = Run(Line("::1", v6.Port()));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, ArticleData);
}

TEST_F(ConnectionOptionsRunTest, EveryAddressOfANameIsTried) {
  ScriptedServer::Options options;
  if (!ResolvesToBothFamilies("localhost")) {
    GTEST_SKIP() << "localhost does not resolve to both ::1 and 127.0.0.1 here";
  }
  // Whichever family the server listens on, the other address is tried too.
  for (bool ipv6 : {true, false}) {
    SCOPED_TRACE(ipv6 ? "server on ::1" : "server on 127.0.0.1");
    options.ipv6 = ipv6;
    ScriptedServer server(OneArticle(), options);
    RunResult result = Run(Line("localhost", server.Port()));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, ArticleData);
  }
}

TEST_F(ConnectionOptionsRunTest, PasswordFromStandardInput) {
  ScriptedServer server({Reply("200 ok\r\n"), Reply("381 more\r\n"),
                         Reply("281 ok\r\n"), Reply("211 1 1 1 g\r\n"),
                         Reply(std::string("220 1 <1@x>\r\n") + ArticleData)});
  RunResult result =
      Run(Line("127.0.0.1", server.Port(), {"USERNAME=ann", "PASSWORD=-"}),
          "pipe s3cret\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(server.Received(),
            "AUTHINFO USER ann\r\nAUTHINFO PASS pipe s3cret\r\nGROUP "
            "g\r\nARTICLE 1\r\nQUIT\r\n");
  EXPECT_EQ(result.log.find("s3cret"), std::string::npos);
  EXPECT_EQ(result.output->find("s3cret"), std::string::npos);
}

// Other users of the machine read the process list: the password must be
// gone from it while the program runs.
TEST_F(ConnectionOptionsRunTest, PasswordLeavesTheProcessList) {
  ScriptedServer::Options options;
  options.silentAtEnd = true;
  ScriptedServer server(
      {Reply("200 ok\r\n"), Reply("381 more\r\n"), Reply("281 ok\r\n")},
      options);
  std::vector<std::string> line =
      Line("127.0.0.1", server.Port(),
           {"USERNAME=ann", "PASSWORD=s3cret", "TIMEOUT=5"});
  pid_t child = fork();
  if (child == 0) {
    int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, 0);
    dup2(devNull, 1);
    if (chdir(dir.Path().c_str()) != 0) _exit(127);
    std::vector<char*> argv = {binary.data()};
    for (std::string& argument : line) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  // Once the password has gone out, the line has long been parsed.
  server.WaitReceived("GROUP g\r\n");
  std::string commandLine =
      ReadFileBytes("/proc/" + std::to_string(child) + "/cmdline").value_or("");
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  EXPECT_NE(commandLine.find("USERNAME=ann"), std::string::npos)
      << Escaped(commandLine);
  EXPECT_EQ(commandLine.find("s3cret"), std::string::npos)
      << Escaped(commandLine);
  EXPECT_NE(server.Received().find("AUTHINFO PASS s3cret\r\n"),
            std::string::npos);
}

}  // namespace
