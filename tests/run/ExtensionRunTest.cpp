#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nntp/Buffers.h"
#include "platform/Deflate.h"
#include "tests/support/RunFixture.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestCertificates.h"

namespace {

using namespace std::string_literals;

std::string Data(int n) {
  std::string number = std::to_string(n);
  return "Subject: " + number + "\r\n\r\nbody of " + number + "\r\n..dot\r\n.\r\n";
}
std::string ArticleReply(int n) {
  std::string number = std::to_string(n);
  return "220 " + number + " <" + number + "@x>\r\n" + Data(n);
}

std::string CapabilityList(const std::string& extra) {
  return "101 Capability list:\r\nVERSION 2\r\nREADER\r\n" + extra + ".\r\n";
}

// The server's side of a compressed session, deflated as one stream the
// way a server does it: each reply ends in a sync flush.
class ServerStream {
 public:
  ServerStream() : deflate(Deflate::Start()) {}
  std::string operator()(const std::string& plain) {
    std::string wire;
    deflate->Compress(plain, wire);
    return wire;
  }

 private:
  std::unique_ptr<Deflate> deflate;
};

// A session that switches compression on after its greeting and GROUP: the
// replies to CAPABILITIES and COMPRESS, then `articles` deflated, article
// n's reply behind `before[n - 1]` where that is given.
Steps CompressedSession(int articles, ServerStream& deflated,
                        const std::vector<std::string>& before = {}) {
  Steps script = {Reply("200 ok\r\n"),
                  Reply(CapabilityList("COMPRESS DEFLATE\r\n")),
                  Reply("206 compression active\r\n")};
  script.back().startsCompression = true;
  std::string group = std::to_string(articles);
  script.push_back(Reply(deflated("211 " + group + " 1 " + group + " g\r\n")));
  for (int n = 1; n <= articles; ++n) {
    size_t at = static_cast<size_t>(n - 1);
    std::string ahead = at < before.size() ? before[at] : "";
    script.push_back(Reply(deflated(ahead + ArticleReply(n))));
  }
  script.push_back(Reply(deflated("205 bye\r\n")));
  return script;
}

std::string Blocks(int articles) {
  std::string blocks;
  for (int n = 1; n <= articles; ++n) blocks += Data(n);
  return blocks;
}

class ExtensionRunTest : public RunFixture {};

// STARTTLS: the session goes on inside TLS, with the same checks as TLS,
// and nothing of the login goes out before it is up. A refusal, a server
// that does not offer it, or a certificate that does not prove the server
// ends the run without a word in clear text; bytes that come behind the
// 382 line, before the handshake, are no reply.
TEST_F(ExtensionRunTest, StartTlsGuardsTheLogin) {
  TestAuthority authority(dir.Path(), "test");
  TestAuthority::Issued good = authority.Issue("good", {"127.0.0.1"});
  TestAuthority::Issued other = authority.Issue("other", {"news.example.org"});
  const Steps login = {Reply("381 more\r\n"), Reply("281 ok\r\n"),
                       Reply("211 1 1 1 g\r\n"), Reply(ArticleReply(1)),
                       Reply("205 bye\r\n")};
  auto startTls = [&](std::string replyTo382) {
    Steps script = {Reply("200 ok\r\n"), Reply(CapabilityList("STARTTLS\r\n")),
                    Reply(std::move(replyTo382))};
    script.back().startTls = true;
    script.insert(script.end(), login.begin(), login.end());
    return script;
  };
  struct Case {
    const char* name;
    Steps script;
    const TestAuthority::Issued* certificate;
    int status;
    std::string log;
    std::string plainCommands;  // what went out before TLS
    std::string output;
  } cases[] = {
      {"upgraded", startTls("382 go ahead\r\n"), &good, 0, Closed,
       "CAPABILITIES\r\nSTARTTLS\r\n", Data(1)},
      {"bytes behind 382 are dropped",
       startTls("382 go ahead\r\n281 injected before the handshake\r\n"), &good,
       0, Closed, "CAPABILITIES\r\nSTARTTLS\r\n", Data(1)},
      {"refused",
       {Reply("200 ok\r\n"), Reply(CapabilityList("STARTTLS\r\n")),
        Reply("580 cannot start TLS\r\n")},
       &good, 1, "580 cannot start TLS\r\n\n" + Connected + Closed,
       "CAPABILITIES\r\nSTARTTLS\r\nQUIT\r\n", "(none)"},
      {"not offered",
       {Reply("200 ok\r\n"), Reply(CapabilityList("")), Reply("205 bye\r\n")},
       &good, 1, "no STARTTLS\n" + Connected + Closed,
       "CAPABILITIES\r\nQUIT\r\n", "(none)"},
      {"a certificate for another name", startTls("382 go ahead\r\n"), &other,
       1, "fail tls\nIP address mismatch\n" + Connected + Closed,
       "CAPABILITIES\r\nSTARTTLS\r\n", "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer::Options options;
    options.tlsCertificate = c.certificate->certificateFile;
    options.tlsKey = c.certificate->keyFile;
    options.tlsOnStartTls = true;
    ScriptedServer server(c.script, options);
    WriteFileBytes(LogPath(), "");
    std::filesystem::remove(OutputPath());
    RunResult result = Run(LineFor(
        server.Port(), {"STARTTLS", "CAFILE=" + authority.CertificateFile(),
                        "USERNAME=ann", "PASSWORD=pw", "COUNTMSG=0"}));
    EXPECT_EQ(result.status, c.status) << result.standardError;
    EXPECT_EQ(result.log, c.log) << Escaped(result.log);
    EXPECT_EQ(result.output.value_or("(none)"), c.output);
    // The server records the plain bytes it read; those of the TLS session
    // come after them through SSL_read, so the login shows there only
    // when TLS is up.
    std::string received = server.Received();
    EXPECT_TRUE(received.starts_with(c.plainCommands)) << Escaped(received);
    if (c.status == 0) {
      EXPECT_EQ(received, c.plainCommands +
                              "AUTHINFO USER ann\r\nAUTHINFO PASS pw\r\nGROUP "
                              "g\r\nARTICLE 1\r\nQUIT\r\n");
    } else {
      EXPECT_EQ(received.find("AUTHINFO"), std::string::npos);
    }
  }
}

// COMPRESS: after the 206 reply both ways are one DEFLATE stream, and the
// output is what an uncompressed run writes, however the compressed bytes
// arrive and however many requests are in flight; a refusal or a server
// that does not offer it leaves the session plain.
TEST_F(ExtensionRunTest, CompressGivesTheSameOutput) {
  struct Delivery {
    const char* name;
    size_t segmentSize;
    std::vector<std::string> extra;
  } deliveries[] = {
      {"whole replies", 0, {}},
      {"one byte a segment", 1, {}},
      {"pipelined", 0, {"PIPELINE=4"}},
  };
  for (const Delivery& delivery : deliveries) {
    SCOPED_TRACE(delivery.name);
    ServerStream deflated;
    ScriptedServer::Options options;
    options.segmentSize = delivery.segmentSize;
    ScriptedServer server(CompressedSession(3, deflated), options);
    std::vector<std::string> extra = delivery.extra;
    extra.insert(extra.end(), {"COMPRESS", "COUNTMSG=2"});
    WriteFileBytes(LogPath(), "");
    RunResult result = Run(LineFor(server.Port(), extra));
    EXPECT_EQ(result.status, 0) << result.standardError;
    EXPECT_EQ(result.output, Blocks(3));
    EXPECT_EQ(result.log, Closed);
    EXPECT_EQ(server.Received(),
              "CAPABILITIES\r\nCOMPRESS DEFLATE\r\nGROUP g\r\nARTICLE "
              "1\r\nARTICLE 2\r\nARTICLE 3\r\nQUIT\r\n");
  }
  struct Plain {
    const char* name;
    std::string capabilities;
    std::string replyToCompress;  // empty: not asked
    std::string log;
  } plain[] = {
      {"refused", "COMPRESS DEFLATE\r\n", "403 not now\r\n",
       "403 not now\r\n\n"s + Closed},
      {"not offered", "", "", "no COMPRESS\n"s + Closed},
  };
  for (const Plain& c : plain) {
    SCOPED_TRACE(c.name);
    Steps script = {Reply("200 ok\r\n"), Reply(CapabilityList(c.capabilities))};
    if (!c.replyToCompress.empty()) script.push_back(Reply(c.replyToCompress));
    script.insert(script.end(), {Reply("211 1 1 1 g\r\n"), Reply(ArticleReply(1)),
                                 Reply("205 bye\r\n")});
    ScriptedServer server(script);
    WriteFileBytes(LogPath(), "");
    RunResult result = Run(LineFor(server.Port(), {"COMPRESS", "COUNTMSG=0"}));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, Data(1));
    EXPECT_EQ(result.log, c.log) << Escaped(result.log);
  }
}

// Inside a compressed stream too, a stray refusal in front of article 2's
// reply puts the session out of step, and the saved mark stays behind
// article 1: also when the stray line fills the client's status buffer to
// its last byte, so that what follows it is still in the inflater.
TEST_F(ExtensionRunTest, StrayBytesInACompressedStreamStopTheRun) {
  const std::string filling =
      "423 " + std::string(StatusReceiveLimit - 6, 's') + "\r\n";
  const std::string state = dir.File("state");
  for (const std::string& stray : {"423 stray\r\n"s, filling}) {
    SCOPED_TRACE(stray.substr(0, 12));
    for (const char* depth : {"PIPELINE=1", "PIPELINE=4"}) {
      SCOPED_TRACE(depth);
      ServerStream deflated;
      ScriptedServer server(CompressedSession(3, deflated, {"", stray}));
      std::filesystem::remove(state);
      WriteFileBytes(LogPath(), "");
      RunResult result = Run(LineFor(
          server.Port(), {"COMPRESS", "COUNTMSG=2", depth, "STATE=" + state}));
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.log, "fail out of step\n"s + Closed)
          << Escaped(result.log);
      std::string saved = ReadFileBytes(state).value_or("(none)");
      EXPECT_TRUE(saved.ends_with(" g 1\n")) << saved;
      // One request at a time, the stray is found before ARTICLE 3 goes
      // out, in what the inflater still held.
      if (depth == "PIPELINE=1"s) {
        EXPECT_EQ(server.Received(),
                  "CAPABILITIES\r\nCOMPRESS DEFLATE\r\nGROUP g\r\n"
                  "ARTICLE 1\r\nARTICLE 2\r\n");
      }
    }
  }
}

// A compressed stream cut anywhere ends the run, which keeps only whole
// articles in an appended file; a corrupt one ends it with its own account.
TEST_F(ExtensionRunTest, BrokenCompressedStreamsEndTheRun) {
  ServerStream deflated;
  Steps script = CompressedSession(3, deflated);
  // The bytes the server sends, in order, and where each article's whole
  // reply has arrived.
  std::string sent;
  std::vector<size_t> articleEnds;
  for (size_t i = 0; i < script.size(); ++i) {
    sent += script[i].reply;
    if (i >= 4 && i < 7) articleEnds.push_back(sent.size());
  }
  size_t lastArticleEnd = articleEnds.back();
  for (size_t cut = 0; cut <= lastArticleEnd; ++cut) {
    SCOPED_TRACE("cut after byte " + std::to_string(cut));
    ScriptedServer::Options options;
    options.dropAfter = cut;
    ScriptedServer server(script, options);
    std::filesystem::remove(OutputPath());
    RunResult result = Run(
        LineFor(server.Port(), {"COMPRESS", "COUNTMSG=2", "APPEND"}));
    int whole = 0;
    while (whole < 3 && articleEnds[whole] <= cut) ++whole;
    // An article's text may all inflate before the last bytes of its sync
    // flush have come.
    std::string output = result.output.value_or("");
    if (whole < 3 && output == Blocks(whole + 1)) ++whole;
    EXPECT_EQ(output, Blocks(whole));
    EXPECT_EQ(result.status, whole == 3 ? 0 : 1);
  }
  {
    SCOPED_TRACE("a corrupt stream");
    Steps corrupt = script;
    corrupt[5].reply = "\xff\xfe\xfd corrupt";
    ScriptedServer server(corrupt);
    RunResult result = Run(LineFor(server.Port(), {"COMPRESS", "COUNTMSG=2"}));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.standardError,
              "ngfetch: the compressed stream from 127.0.0.1 port " +
                  std::to_string(server.Port()) +
                  " is corrupt in the reply to ARTICLE 2 after 1 of 3 "
                  "articles\n");
  }
}

// A reply of a megabyte on the wire that inflates to a gigabyte of empty
// lines costs no more memory than an article the run may hold: the stream
// is inflated into the receive buffer alone.
TEST_F(ExtensionRunTest, DecompressionBombStaysWithinTheBound) {
  if (Instrumented()) GTEST_SKIP() << "memory is measured plainly";
  ServerStream deflated;
  Steps script = {Reply("200 ok\r\n"),
                  Reply(CapabilityList("COMPRESS DEFLATE\r\n")),
                  Reply("206 compression active\r\n")};
  script.back().startsCompression = true;
  script.push_back(Reply(deflated("211 2 1 2 g\r\n")));
  const std::string block(64 * 1024, '\n');
  std::string lines;
  for (size_t i = 0; i < block.size() / 2; ++i) lines += "\r\n";
  std::string head = deflated("220 1 <1@x>\r\nSubject: bomb\r\n\r\n");
  std::string first = deflated(lines);
  std::string pattern = deflated(lines);
  ASSERT_EQ(deflated(lines), pattern) << "the window repeats itself";
  constexpr size_t Gigabyte = 1024ull * 1024 * 1024;
  size_t repeat = Gigabyte / lines.size();
  script.push_back(
      RepeatedReply(head + first, pattern, repeat, deflated(".\r\n")));
  script.push_back(Reply(deflated(ArticleReply(2))));
  script.push_back(Reply(deflated("205 bye\r\n")));
  ScriptedServer server(script);
  RunResult result = Run(LineFor(
      server.Port(), {"COMPRESS", "COUNTMSG=1", "MAXSIZE=1000000", "TIMEOUT=120"}));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.log, "fail MAXSIZE\n"s + Closed);
  EXPECT_EQ(result.output, "\r\n.\r\n" + Data(2));
  size_t wire = head.size() + first.size() + pattern.size() * repeat;
  // The base of every run, and twice what the run may hold.
  long bound = BaseRssKb + 2 * 1000000 / 1024;
  EXPECT_LT(result.maxRssKb, bound) << "peak resident set size in KB";
  std::printf("[ figures  ] %zu kB on the wire for 1 GB: peak RSS %ld MB\n",
              wire / 1024, result.maxRssKb / 1024);
}

// Without a password on the line the login comes from the netrc file; one
// that others can read is refused before anything is sent.
TEST_F(ExtensionRunTest, CredentialsFromNetrc) {
  const std::string netrc = dir.File("netrc");
  struct Case {
    const char* name;
    std::string text;  // empty: no file
    unsigned mode;
    std::vector<std::string> extra;
    std::string commands;  // the login sent, "" for none
    int status;
    std::string said;
  } cases[] = {
      {"machine entry", "machine 127.0.0.1 login ann password s3cret\n", 0600,
       {}, "AUTHINFO USER ann\r\nAUTHINFO PASS s3cret\r\n", 0, ""},
      {"default entry",
       "machine other.example.org login x password y\n"
       "default login bob password \"two words\"\n",
       0600, {}, "AUTHINFO USER bob\r\nAUTHINFO PASS two words\r\n", 0, ""},
      {"the user's own entry",
       "machine 127.0.0.1 login eve password hers\n"
       "machine 127.0.0.1 login ann password his\n",
       0600, {"USERNAME=ann"}, "AUTHINFO USER ann\r\nAUTHINFO PASS his\r\n", 0,
       ""},
      {"comments and macdef skipped",
       "# my servers\nmacdef init\nlogin eve password no\n\n"
       "machine 127.0.0.1 # the local one\n login ann password s3cret\n",
       0600, {}, "AUTHINFO USER ann\r\nAUTHINFO PASS s3cret\r\n", 0, ""},
      {"a password on the line wins",
       "machine 127.0.0.1 login ann password s3cret\n", 0600,
       {"USERNAME=ann", "PASSWORD=given"},
       "AUTHINFO USER ann\r\nAUTHINFO PASS given\r\n", 0, ""},
      {"no file", "", 0600, {}, "", 0, ""},
      {"readable by others",
       "machine 127.0.0.1 login ann password s3cret\n", 0604, {}, "", 1,
       "ngfetch: " + netrc + " is readable by others; chmod 600 it\n"},
      {"readable by its group",
       "machine 127.0.0.1 login ann password s3cret\n", 0640, {"USERNAME=ann"},
       "", 1, "ngfetch: " + netrc + " is readable by its group; chmod 600 it\n"},
      {"a password that begins with a hash",
       "machine 127.0.0.1 login ann password #hash1\n", 0600, {},
       "AUTHINFO USER ann\r\nAUTHINFO PASS #hash1\r\n", 0, ""},
      {"writable by its group",
       "machine 127.0.0.1 login ann password s3cret\n", 0620, {}, "", 1,
       "ngfetch: " + netrc + " is writable by its group; chmod 600 it\n"},
      {"a refusal after an escaped line end names the right line",
       "machine 127.0.0.1 login \"a\\nb\"\npassword", 0600, {}, "", 1,
       "ngfetch: " + netrc + ": line 2: \"password\" has no value\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(netrc);
    if (!c.text.empty()) {
      WriteFileBytes(netrc, c.text);
      chmod(netrc.c_str(), c.mode);
    }
    Steps script = {Reply("200 ok\r\n")};
    if (!c.commands.empty()) {
      script.insert(script.end(), {Reply("381 more\r\n"), Reply("281 ok\r\n")});
    }
    script.insert(script.end(), {Reply("211 1 1 1 g\r\n"), Reply(ArticleReply(1))});
    ScriptedServer server(script);
    RunOptions run;
    run.environment = {{"NETRC", netrc}};
    std::vector<std::string> extra = c.extra;
    extra.push_back("COUNTMSG=0");
    RunResult result = Run(LineFor(server.Port(), extra), run);
    EXPECT_EQ(result.status, c.status) << result.standardError;
    EXPECT_EQ(result.standardError, c.said);
    EXPECT_EQ(server.Connections(), c.status == 0 ? 1 : 0);
    std::string received = server.Received();
    if (c.status != 0) {
      EXPECT_EQ(received, "");
      continue;
    }
    EXPECT_TRUE(received.starts_with(c.commands)) << Escaped(received);
    if (c.commands.empty()) {
      EXPECT_EQ(received.find("AUTHINFO"), std::string::npos);
    }
  }
}

}  // namespace
