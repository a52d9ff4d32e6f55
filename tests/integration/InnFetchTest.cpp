// Whole runs of the program against the local INN server (scripts/newsserver),
// each output block compared with the server's own copy of its article.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/RunMessages.h"
#include "tests/integration/InnRunFixture.h"
#include "tests/integration/InnServer.h"
#include "tests/integration/RawSession.h"
#include "tests/support/TestCertificates.h"

namespace {

const std::string Connected = std::string(ConnectFailedText) + "\n";
constexpr char Ended[] = "CLOSE\nKONIEC\n";
// Without COUNTMSG the program starts this far before the last article.
constexpr uint64_t DefaultBacklog = 20;
// How often runs are repeated when a posting changed their group meanwhile.
constexpr int SteadyAttempts = 5;
// Shown around the first byte where an output block differs.
constexpr size_t ContextBytes = 60;

// One block of the output file: the article as the server stores it, or an
// empty block for a number the group does not hold.
struct Block {
  uint64_t number;
  std::string bytes;
};

// Compares `output` with `blocks` in order, naming the first block that
// differs and showing both sides around the first differing byte.
void ExpectBlocks(const std::string& output, const std::vector<Block>& blocks) {
  size_t offset = 0;
  for (const Block& block : blocks) {
    if (output.compare(offset, block.bytes.size(), block.bytes) != 0) {
      size_t at = 0;
      while (offset + at < output.size() && at < block.bytes.size() &&
             output[offset + at] == block.bytes[at]) {
        ++at;
      }
      size_t from = at > ContextBytes ? at - ContextBytes : 0;
      ADD_FAILURE() << "the block of article " << block.number
                    << " (output offset " << offset << ") differs at its byte "
                    << at << "\n  written: "
                    << Escaped(output.substr(offset + from, 2 * ContextBytes))
                    << "\n  stored:  "
                    << Escaped(block.bytes.substr(from, 2 * ContextBytes));
      return;
    }
    offset += block.bytes.size();
  }
  EXPECT_EQ(offset, output.size())
      << "bytes behind the last block: "
      << Escaped(output.substr(offset, 2 * ContextBytes));
}

class InnFetchTest : public InnRunFixture {
 protected:

  std::vector<std::string> Line(const std::string& group,
                                const std::string& host, int port,
                                const std::vector<std::string>& extra = {}) {
    return LineFor(port, extra, {.group = group, .host = host});
  }

  using LinesFor = std::function<std::vector<std::vector<std::string>>(
      const InnServer::GroupState&)>;

  // Runs the lines made for the group's state, one after another, until the
  // group is the same before and after them all: a test that posts to it
  // may run at the same time. Each run starts with an empty log.
  std::vector<RunResult> RunSteady(const std::string& group,
                                   const LinesFor& lines,
                                   InnServer::GroupState& state) {
    for (int attempt = 0; attempt < SteadyAttempts; ++attempt) {
      state = server.Group(group);
      std::vector<RunResult> results;
      for (const std::vector<std::string>& line : lines(state)) {
        WriteFileBytes(LogPath(), "");
        results.push_back(Run(line));
      }
      if (server.Group(group) == state) return results;
    }
    ADD_FAILURE() << group << " kept changing during the runs";
    return {};
  }

  // The blocks a run should write for `state`: the numbers from the first
  // one the run chooses up to the last, each as the server stores it.
  std::vector<Block> Expected(const InnServer::GroupState& state,
                              std::optional<uint64_t> countMsg,
                              bool headersOnly) {
    // An empty group gives nothing; as many as the group holds, or more,
    // start at its first number.
    if (state.count == 0) return {};
    uint64_t first = 0;
    if (countMsg) {
      first = *countMsg >= state.count ? state.low : state.high - *countMsg;
    } else if (state.high != 0) {
      first = state.count > DefaultBacklog ? state.high - DefaultBacklog
                                           : state.low;
    }
    std::vector<Block> blocks;
    for (uint64_t number = first; number <= state.high; ++number) {
      auto found = state.tokens.find(number);
      if (found == state.tokens.end()) {
        blocks.push_back({number, headersOnly ? "\r\n" : "\r\n.\r\n"});
        continue;
      }
      std::string stored = server.Stored(found->second, headersOnly);
      if (stored.empty())
        ADD_FAILURE() << "sm gave nothing for " << found->second;
      // HEAD's block ends in the empty line that closes the header.
      blocks.push_back({number, headersOnly ? stored + "\r\n" : stored});
    }
    return blocks;
  }

};

// The whole-group cases below count on the awkward articles of the seed
// being in local.test at the numbers the manifest gives.
TEST_F(InnFetchTest, SeedSitsWhereTheManifestSaysIt) {
  InnServer::GroupState state = server.Group("local.test");
  std::vector<std::string> tags;
  for (const InnServer::Seeded& seeded : server.SeededArticles("local.test")) {
    SCOPED_TRACE(seeded.messageId);
    EXPECT_EQ(server.TokenOf(seeded.messageId), state.tokens[seeded.number]);
    tags.push_back(seeded.tag);
  }
  for (const char* tag :
       {"dot-lines", "single-dot-body", "empty-body", "folded-header",
        "latin2-8bit", "long-line-5000", "body-2mb", "duplicate-field"}) {
    EXPECT_NE(std::find(tags.begin(), tags.end(), tag), tags.end()) << tag;
  }
}

// Every block of the output file is its article byte for byte as the
// server stores it, in both modes, pipelined or not, with the count cut to
// the group, and after a login.
TEST_F(InnFetchTest, EveryBlockIsTheServersCopyOfItsArticle) {
  struct Case {
    const char* name;
    const char* group;
    std::optional<int64_t>
        countBeyond;  // COUNTMSG: the group's count plus this
    bool headersOnly;
    const char* pipeline;  // PIPELINE=, or null
    bool login;
    const char* log;
  } cases[] = {
      {"whole group", "local.test", -1, false, nullptr, false, Ended},
      {"whole group, headers", "local.test", -1, true, nullptr, false, Ended},
      {"whole group, pipelined", "local.test", -1, false, "16", false, Ended},
      {"whole group, headers, pipelined", "local.test", -1, true, "16", false,
       Ended},
      {"count beyond the group", "local.test", 100, false, nullptr, false,
       Ended},
      {"count beyond the group, headers", "local.test", 100, true, nullptr,
       false, Ended},
      {"count of the group", "local.test", 0, false, nullptr, false, Ended},
      {"no count: the newest 21", "local.test", std::nullopt, false, nullptr,
       false, Ended},
      {"empty group", "local.empty", std::nullopt, false, nullptr, false,
       "Lats = 0\nCLOSE\nKONIEC\n"},
      {"empty group, headers", "local.empty", 3, true, nullptr, false,
       "Lats = 0\nCLOSE\nKONIEC\n"},
      {"private group after login", "local.private", -1, false, "4", true,
       Ended},
      {"private group after login, headers", "local.private", -1, true, nullptr,
       true, Ended},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<uint64_t> countMsg;
    auto lines = [&](const InnServer::GroupState& state) {
      std::vector<std::string> extra;
      countMsg.reset();
      if (c.countBeyond) {
        countMsg = static_cast<uint64_t>(static_cast<int64_t>(state.count) +
                                         *c.countBeyond);
        extra.push_back("COUNTMSG=" + std::to_string(*countMsg));
      }
      if (c.headersOnly) extra.push_back("ONLYHEADERS");
      if (c.pipeline != nullptr)
        extra.push_back(std::string("PIPELINE=") + c.pipeline);
      if (c.login) {
        extra.push_back("USERNAME=" + server.user);
        extra.push_back("PASSWORD=" + server.password);
      }
      return std::vector<std::vector<std::string>>{
          Line(c.group, server.host, server.port, extra)};
    };
    InnServer::GroupState state;
    std::vector<RunResult> results = RunSteady(c.group, lines, state);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, 0);
    EXPECT_EQ(results[0].log, c.log) << Escaped(results[0].log);
    ASSERT_TRUE(results[0].output.has_value());
    ExpectBlocks(*results[0].output, Expected(state, countMsg, c.headersOnly));
  }
}

// A refused login or group ends the run with the server's own words in the
// log, before the output file is touched. The words are read from the
// server by hand first.
TEST_F(InnFetchTest, RefusalsLogTheServersReply) {
  struct Case {
    const char* name;
    const char* group;
    std::vector<std::string> extra;
    std::vector<std::string> exchange;  // by hand; its last reply is logged
    const char* code;
    bool login;  // a login reply is logged without its line end
  } cases[] = {
      {"wrong password",
       "local.private",
       {"USERNAME=" + server.user, "PASSWORD=not-" + server.password},
       {"AUTHINFO USER " + server.user, "AUTHINFO PASS not-" + server.password},
       "481",
       true},
      {"private group without login",
       "local.private",
       {},
       {"GROUP local.private"},
       "480",
       false},
      {"missing group",
       "local.nosuch",
       {},
       {"GROUP local.nosuch"},
       "411",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reply;
    {
      RawSession session(server.host, server.port);
      ASSERT_FALSE(session.Greeting().empty());
      for (const std::string& command : c.exchange)
        reply = session.Command(command);
    }
    ASSERT_TRUE(reply.starts_with(c.code)) << Escaped(reply);
    std::string expected =
        c.login ? reply.substr(0, reply.size() - 2) + "\nblad przy logowaniu\n"
                : reply + "\n";
    expected += Ended;
    std::remove(OutputPath().c_str());
    WriteFileBytes(LogPath(), "");
    RunResult result = Run(Line(c.group, server.host, server.port, c.extra));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.log, expected) << Escaped(result.log);
    EXPECT_FALSE(result.output.has_value());
  }
}

// The one line said on standard error carries INN's own reply, and never
// the password.
TEST_F(InnFetchTest, RefusalsAreSaidWithTheServersReply) {
  const std::string wrong = "not-" + server.password;
  struct Case {
    const char* name;
    const char* group;
    std::vector<std::string> extra;
    std::string said;
  } cases[] = {
      {"wrong password",
       "local.test",
       {"USERNAME=" + server.user, "PASSWORD=" + wrong},
       "login refused: 481 "},
      {"missing group", "local.nosuch", {}, "group local.nosuch: 411 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult result = Run(Line(c.group, server.host, server.port, c.extra));
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.standardError.starts_with("ngfetch: " + c.said))
        << Escaped(result.standardError);
    EXPECT_TRUE(result.standardError.ends_with("\n"));
    EXPECT_EQ(result.standardError.find(wrong), std::string::npos);
  }
}

// Over TLS the same session gives the same file, byte for byte.
TEST_F(InnFetchTest, TlsFetchGivesTheSameFileAsPlain) {
  if (server.tlsPort == 0) GTEST_SKIP() << "NEWSSERVER_TLS_PORT is not set";
  std::optional<uint64_t> countMsg;
  auto lines = [&](const InnServer::GroupState& state) {
    countMsg = state.count - 1;
    std::string count = "COUNTMSG=" + std::to_string(*countMsg);
    return std::vector<std::vector<std::string>>{
        Line("local.test", server.host, server.port, {count}),
        Line("local.test", server.host, server.tlsPort,
             {count, "TLS", "CAFILE=" + server.caFile})};
  };
  InnServer::GroupState state;
  std::vector<RunResult> results = RunSteady("local.test", lines, state);
  ASSERT_EQ(results.size(), 2u);
  const RunResult& plain = results[0];
  const RunResult& secure = results[1];
  EXPECT_EQ(secure.status, 0);
  EXPECT_EQ(secure.log, Ended) << Escaped(secure.log);
  ASSERT_TRUE(plain.output.has_value() && secure.output.has_value());
  EXPECT_TRUE(*secure.output == *plain.output)
      << "TLS " << secure.output->size() << " bytes, plain "
      << plain.output->size();
  ExpectBlocks(*secure.output, Expected(state, countMsg, false));
}

// The TLS reader's certificate names 127.0.0.1 only: asked for "localhost",
// the program refuses it before it sends anything.
TEST_F(InnFetchTest, TlsCertificateForAnotherNameIsRefused) {
  if (server.tlsPort == 0) GTEST_SKIP() << "NEWSSERVER_TLS_PORT is not set";
  RunResult result =
      Run(Line("local.test", "localhost", server.tlsPort,
               {"TLS", "CAFILE=" + server.caFile, "COUNTMSG=0"}));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.log, std::string("fail tls\nhostname mismatch\n") +
                            Connected + "KONIEC\n")
      << Escaped(result.log);
  EXPECT_FALSE(result.output.has_value());
}

// The reader's certificate is signed by the test authority alone: trusting
// another authority, or only the system's, refuses it before the login.
TEST_F(InnFetchTest, TlsCertificateFromAnUntrustedIssuerIsRefused) {
  if (server.tlsPort == 0) GTEST_SKIP() << "NEWSSERVER_TLS_PORT is not set";
  TestAuthority stranger(dir.Path(), "stranger");
  struct Case {
    const char* name;
    std::vector<std::string> trust;
  } cases[] = {
      {"another authority in CAFILE", {"CAFILE=" + stranger.CertificateFile()}},
      {"the system's trust store", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> extra = {"TLS", "COUNTMSG=0", "USERNAME=tester",
                                      "PASSWORD=s3cret"};
    extra.insert(extra.end(), c.trust.begin(), c.trust.end());
    WriteFileBytes(LogPath(), "");
    RunResult result =
        Run(Line("local.test", server.host, server.tlsPort, extra));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(
        result.log,
        std::string("fail tls\nunable to get local issuer certificate\n") +
            Connected + "KONIEC\n")
        << Escaped(result.log);
    EXPECT_FALSE(result.output.has_value());
  }
}

// On INN's plain port STARTTLS and COMPRESS, alone, together, with TLS and
// with requests in flight, all give the file of a plain run, byte for byte,
// for the awkward articles of local.test and the many small ones of
// local.big.
TEST_F(InnFetchTest, StartTlsAndCompressGiveTheSameFileAsPlain) {
  const std::string trust = "CAFILE=" + server.caFile;
  struct Variant {
    const char* name;
    std::vector<std::string> extra;
    bool tlsPort;
  } variants[] = {
      {"STARTTLS", {"STARTTLS", trust}, false},
      {"COMPRESS", {"COMPRESS"}, false},
      {"COMPRESS PIPELINE=64", {"COMPRESS", "PIPELINE=64"}, false},
      {"STARTTLS COMPRESS PIPELINE=16",
       {"STARTTLS", "COMPRESS", "PIPELINE=16", trust},
       false},
      {"TLS COMPRESS", {"TLS", "COMPRESS", trust}, true},
  };
  for (const char* group : {"local.test", "local.big"}) {
    SCOPED_TRACE(group);
    auto lines = [&](const InnServer::GroupState& state) {
      // local.big holds 2000: its newest 500 are enough.
      std::string count = "COUNTMSG=" + std::to_string(std::min<uint64_t>(
                                            state.count - 1, 499));
      std::vector<std::vector<std::string>> made = {
          Line(group, server.host, server.port, {count})};
      for (const Variant& variant : variants) {
        if (variant.tlsPort && server.tlsPort == 0) continue;
        std::vector<std::string> extra = variant.extra;
        extra.push_back(count);
        made.push_back(Line(group, server.host,
                            variant.tlsPort ? server.tlsPort : server.port,
                            extra));
      }
      return made;
    };
    InnServer::GroupState state;
    std::vector<RunResult> results = RunSteady(group, lines, state);
    ASSERT_GE(results.size(), 2u);
    ASSERT_TRUE(results[0].output.has_value());
    for (size_t i = 1; i < results.size(); ++i) {
      SCOPED_TRACE(variants[i - 1].name);
      EXPECT_EQ(results[i].status, 0) << results[i].standardError;
      EXPECT_EQ(results[i].log, Ended) << Escaped(results[i].log);
      ASSERT_TRUE(results[i].output.has_value());
      EXPECT_TRUE(*results[i].output == *results[0].output)
          << results[i].output->size() << " bytes, plain "
          << results[0].output->size();
    }
  }
}

// STARTTLS checks the certificate as TLS does: the wrong name or an issuer
// the run does not trust ends it before the login.
TEST_F(InnFetchTest, StartTlsRefusesAnUnprovenServer) {
  TestAuthority stranger(dir.Path(), "stranger");
  struct Case {
    const char* name;
    std::string host;
    std::string trust;
    std::string reason;
  } cases[] = {
      {"another name", "localhost", "CAFILE=" + server.caFile,
       "hostname mismatch"},
      {"an untrusted issuer", server.host,
       "CAFILE=" + stranger.CertificateFile(),
       "unable to get local issuer certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(LogPath(), "");
    RunResult result = Run(Line("local.test", c.host, server.port,
                                {"STARTTLS", c.trust, "USERNAME=tester",
                                 "PASSWORD=" + server.password, "COUNTMSG=0"}));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.log, "fail tls\n" + c.reason + "\n" + Connected + Ended)
        << Escaped(result.log);
    EXPECT_EQ(result.standardError,
              "ngfetch: TLS with " + c.host + ": " + c.reason + "\n");
    EXPECT_FALSE(result.output.has_value());
  }
}

}  // namespace
