// Incremental runs and the other output forms against the local INN server
// (scripts/newsserver), checked against the server's own stored copies.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/InnRunFixture.h"
#include "tests/integration/InnServer.h"
#include "tests/integration/RawSession.h"
#include "tests/support/ToolOutput.h"

namespace {

constexpr char Group[] = "local.test";
constexpr char Python[] = "/usr/bin/python3";

// The stored copy (CR LF, dot-stuffed, "." line at the end) as its poster
// wrote it: LF line ends, the dot-stuffing undone, no "." line.
std::string PosterForm(const std::string& stored) {
  std::string text = stored.substr(0, stored.size() - 3);
  std::string plain;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    std::string line = text.substr(at, end - at);
    if (line.starts_with("..")) line.erase(0, 1);
    plain += line + "\n";
    at = end + 2;
  }
  return plain;
}

class InnIncrementalTest : public InnRunFixture {
 protected:
  std::vector<std::string> Line(const std::vector<std::string>& extra) {
    return LineFor(server.port, extra, {.group = Group, .host = server.host});
  }

  // The stored copies of articles `first` to `last` that the group holds.
  std::map<uint64_t, std::string> StoredCopies(uint64_t first, uint64_t last) {
    std::map<uint64_t, std::string> copies;
    InnServer::GroupState state = server.Group(Group);
    for (uint64_t number = first; number <= last; ++number) {
      auto found = state.tokens.find(number);
      if (found != state.tokens.end()) {
        copies[number] = server.Stored(found->second, /*headerOnly=*/false);
      }
    }
    return copies;
  }

  // Posts a new article to the group and waits, within a bound, until the
  // server's index holds it; its number, or nothing.
  std::optional<uint64_t> Post() {
    std::optional<std::string> id = server.Post(
        Group, "posted between runs",
        "From the middle of a run\r\n..leading dot\r\n", "incremental");
    if (!id) return std::nullopt;
    std::string token = server.TokenOf(*id);
    // The group's index may take a moment longer than the history.
    for (int attempt = 0; attempt < 200; ++attempt) {
      for (const auto& [number, held] : server.Group(Group).tokens) {
        if (held == token) return number;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return std::nullopt;
  }
};

// From cron: the first run fetches the newest articles, the next finds
// nothing new and leaves the file alone, and after a posting the next
// fetches just that. The file then holds every article once, each the
// server's own copy.
TEST_F(InnIncrementalTest, EachRunAddsOnlyWhatIsNew) {
  const std::vector<std::string> extra = {"STATE=" + dir.File("state"),
                                          "APPEND", "COUNTMSG=4"};
  InnServer::GroupState before = server.Group(Group);
  RunResult first = Run(Line(extra));
  ASSERT_EQ(first.status, 0) << first.standardError;
  std::string afterFirst = ReadFileBytes(OutputPath()).value_or("");
  RunResult second = Run(Line(extra));
  EXPECT_EQ(second.status, 0);
  // A test that posts meanwhile adds to the group: then the file grows.
  if (server.Group(Group).high == before.high) {
    EXPECT_EQ(ReadFileBytes(OutputPath()), afterFirst);
  }
  std::optional<uint64_t> posted = Post();
  ASSERT_TRUE(posted.has_value()) << "the server did not take the posting";
  RunResult third = Run(Line(extra));
  EXPECT_EQ(third.status, 0) << third.standardError;
  std::string expected;
  for (const auto& [number, copy] :
       StoredCopies(before.high - std::min<uint64_t>(4, before.count),
                    server.Group(Group).high)) {
    expected += copy;
  }
  std::string held = ReadFileBytes(OutputPath()).value_or("");
  EXPECT_EQ(held.size(), expected.size());
  EXPECT_TRUE(held == expected) << "the file is not every article once";
  EXPECT_NE(held.find("From the middle of a run\r\n..leading dot\r\n"),
            std::string::npos);
}

// A spool directory holds one file per article, each the server's copy as
// its poster wrote it.
TEST_F(InnIncrementalTest, FilesAreTheStoredArticles) {
  InnServer::GroupState state = server.Group(Group);
  RunResult result = Run(Line({"FORMAT=files", "COUNTMSG=-1"}));
  ASSERT_EQ(result.status, 0) << result.standardError;
  std::map<uint64_t, std::string> copies = StoredCopies(state.low, state.high);
  ASSERT_FALSE(copies.empty());
  for (const auto& [number, copy] : copies) {
    SCOPED_TRACE("article " + std::to_string(number));
    std::optional<std::string> file =
        ReadFileBytes(OutputPath() + "/" + std::to_string(number));
    ASSERT_TRUE(file.has_value());
    EXPECT_TRUE(*file == PosterForm(copy))
        << Escaped(file->substr(0, 200)) << "\n"
        << Escaped(PosterForm(copy).substr(0, 200));
  }
}

// Python's mailbox module reads every message of the mbox back as the
// server's copy, and formail splits it into as many messages.
TEST_F(InnIncrementalTest, MboxReadsBackAsTheStoredArticles) {
  if (access(Python, X_OK) != 0) GTEST_SKIP() << "no " << Python;
  InnServer::GroupState state = server.Group(Group);
  RunResult result = Run(Line({"FORMAT=mbox", "COUNTMSG=-1"}));
  ASSERT_EQ(result.status, 0) << result.standardError;
  std::map<uint64_t, std::string> copies = StoredCopies(state.low, state.high);
  // Each message with a length line in front; one '>' taken off the lines
  // that were quoted for the mbox.
  const std::string script =
      "import mailbox, re, sys\n"
      "box = mailbox.mbox(sys.argv[1])\n"
      "for key in box.keys():\n"
      "    data = re.sub(rb'(?m)^>(>*From )', rb'\\1', box.get_bytes(key))\n"
      "    sys.stdout.buffer.write(b'%d\\n' % len(data) + data)\n";
  WriteFileBytes(dir.File("read.py"), script);
  std::string read = ToolOutput(Python, {dir.File("read.py"), OutputPath()});
  std::vector<std::string> messages;
  for (size_t at = 0; at < read.size();) {
    size_t end = read.find('\n', at);
    size_t length = std::stoul(read.substr(at, end - at));
    messages.push_back(read.substr(end + 1, length));
    at = end + 1 + length;
  }
  ASSERT_EQ(messages.size(), copies.size());
  size_t i = 0;
  for (const auto& [number, copy] : copies) {
    SCOPED_TRACE("article " + std::to_string(number));
    // The message comes back with LF ends, the header's empty line
    // included; the mbox's own empty line behind it is not the article's.
    std::string message = messages[i++];
    EXPECT_TRUE(message == PosterForm(copy) ||
                message == PosterForm(copy) + "\n")
        << Escaped(message.substr(0, 200)) << "\n"
        << Escaped(PosterForm(copy).substr(0, 200));
  }
  if (access("/usr/bin/formail", X_OK) == 0) {
    // One line for each message formail finds.
    std::string lines = ToolOutput(
        "/bin/sh", {"-c", "/usr/bin/formail -s echo < \"$0\"", OutputPath()});
    EXPECT_EQ(static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n')),
              copies.size());
  }
}

}  // namespace
