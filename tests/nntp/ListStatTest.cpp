#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "nntp/Buffers.h"
#include "tests/nntp/ClientFixture.h"

namespace {

using Blocks = std::vector<std::string>;

std::string Joined(const Blocks& blocks) {
  std::string all;
  for (const std::string& block : blocks) all += block;
  return all;
}

// The far end of a local packet socket pair, standing in for the server
// where the cut between blocks matters: each block it sends is exactly one
// receive of the client, which TCP does not promise. After the last block
// it ends its side.
class PacketPeer {
 public:
  explicit PacketPeer(Blocks blocks) {
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
      return;
    writer = std::thread([this, all = std::move(blocks)] {
      for (const std::string& block : all) {
        if (send(ends[1], block.data(), block.size(), MSG_NOSIGNAL) < 0) break;
      }
      shutdown(ends[1], SHUT_WR);
    });
  }
  ~PacketPeer() {
    if (!writer.joinable()) return;
    // Reading what is left lets a writer that waits for room finish.
    while (!NextUnread().empty()) {
    }
    writer.join();
    close(ends[0]);
    close(ends[1]);
  }
  PacketPeer(const PacketPeer&) = delete;
  PacketPeer& operator=(const PacketPeer&) = delete;

  bool Ready() const { return writer.joinable(); }
  int ClientEnd() const { return ends[0]; }

  // The next block the client left unread; empty once the server's side
  // has ended.
  std::string NextUnread() {
    char chunk[ListBufferSize];
    ssize_t count = recv(ends[0], chunk, sizeof chunk, 0);
    return std::string(chunk, count > 0 ? static_cast<size_t>(count) : 0);
  }

  // What the client has sent so far.
  std::string Received() {
    std::string all;
    char chunk[1024];
    ssize_t count;
    while ((count = recv(ends[1], chunk, sizeof chunk, MSG_DONTWAIT)) > 0) {
      all.append(chunk, static_cast<size_t>(count));
    }
    return all;
  }

 private:
  int ends[2] = {-1, -1};
  std::thread writer;
};

// "Vemb2.txt" lies in the current directory, so the tests run in their own.
class DumpTest : public ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    std::error_code error;
    savedDirectory = std::filesystem::current_path(error);
    ASSERT_FALSE(error);
    std::filesystem::current_path(dir.Path(), error);
    ASSERT_FALSE(error);
  }
  void TearDown() override {
    std::error_code error;
    std::filesystem::current_path(savedDirectory, error);
    ClientFixture::TearDown();
  }

  // Runs ListGroups against `peer`; gives its result and leaves the dump
  // in "list.txt".
  int32_t ListFrom(PacketPeer& peer) {
    if (!peer.Ready()) return -1;
    client.sock = peer.ClientEnd();
    int32_t result = client.ListGroups("list.txt");
    EXPECT_EQ(peer.Received(), "LIST\r\n");
    return result;
  }

  std::string Dumped(const std::string& name = "Vemb2.txt") {
    return ReadFileBytes(dir.File(name)).value_or("<missing>");
  }

  void SelectGroup(uint64_t first, uint64_t last) {
    client.articleCount = last - first + 1;
    client.firstArticle = first;
    client.lastArticle = last;
  }

  std::filesystem::path savedDirectory;
};

using StatArticleTest = DumpTest;
using ListGroupsTest = DumpTest;

// Every call empties the file first, even one that sends nothing.
TEST_F(StatArticleTest, OutOfRangeSendsNothingAndLeavesTheFileEmpty) {
  Serve({Reply("200 ready\r\n")});
  SelectGroup(5, 10);
  for (uint64_t number : {0ull, 4ull, 11ull}) {
    SCOPED_TRACE(number);
    WriteFileBytes(dir.File("Vemb2.txt"), "old");
    client.currentArticle = number;
    EXPECT_EQ(client.StatArticle(), 0);
    EXPECT_EQ(Dumped(), "");
  }
  EXPECT_EQ(Log(), "no LHave\nno LHave\nno LHave\n");
  EXPECT_EQ(Sent(), "");
}

// Found or not, the reply is recorded as it came, line end included.
TEST_F(StatArticleTest, RepliesAreWrittenWithTheirLineEnds) {
  Serve({Reply("200 ready\r\n"), Reply("223 7 <a@b> status\r\n"),
         Reply("423 no such article\r\n")});
  SelectGroup(5, 10);
  client.currentArticle = 7;
  EXPECT_EQ(client.StatArticle(), 1);
  EXPECT_EQ(Escaped(Dumped()), Escaped("223 7 <a@b> status\r\n"));
  client.currentArticle = 8;
  EXPECT_EQ(client.StatArticle(), 1);
  EXPECT_EQ(Escaped(Dumped()), Escaped("423 no such article\r\n"));
  EXPECT_EQ(Sent(), "STAT 7\r\nSTAT 8\r\n");
  EXPECT_EQ(Log(), "");
}

// Real servers count past 2^31.
TEST_F(StatArticleTest, ArticleNumberIsSentInFull) {
  Serve({Reply("200 ready\r\n"), Reply("223 4294967301 <a@b>\r\n")});
  SelectGroup(1, 1ull << 33);
  client.currentArticle = (1ull << 32) + 5;
  EXPECT_EQ(client.StatArticle(), 1);
  EXPECT_EQ(Sent(), "STAT 4294967301\r\n");
}

// A dump file that cannot be opened is never written to, and the command
// whose reply it would hold is not sent.
TEST_F(DumpTest, UnopenableDumpFileSendsNothing) {
  Serve({Reply("200 ready\r\n")});
  std::error_code error;
  std::filesystem::create_directory(dir.File("Vemb2.txt"), error);
  ASSERT_FALSE(error);
  SelectGroup(1, 3);
  client.currentArticle = 2;
  EXPECT_EQ(client.StatArticle(), 0);
  EXPECT_EQ(client.ListGroups("no/such/dir/list.txt"), 0);
  EXPECT_EQ(client.ListGroups(nullptr), 0);
  EXPECT_EQ(Log(), "fail dump file\nfail dump file\nfail dump file\n");
  EXPECT_EQ(Sent(), "");
}

// The list ends at its dot mark, also one that comes in the block of the
// status line; the next command then finds its own reply.
TEST_F(ListGroupsTest, ListIsDumpedAndTheSessionStaysInStep) {
  struct Case {
    const char* name;
    std::string list;
    size_t segmentSize;
  } cases[] = {
      {"one block", "215 list follows\r\na.b 3 1 y\r\nc.d 9 2 n\r\n.\r\n", 0},
      {"empty list in the status block", "215 list\r\n.\r\n", 0},
      {"segments of 3", "215 list follows\r\na.b 3 1 y\r\nc.d 9 2 n\r\n.\r\n",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer::Options options;
    options.segmentSize = c.segmentSize;
    Serve({Reply("200 ready\r\n"), Reply(c.list), Reply("223 1 <a@b>\r\n")},
          options);
    SelectGroup(1, 1);
    client.currentArticle = 1;
    EXPECT_EQ(client.ListGroups("list.txt"), 1);
    EXPECT_EQ(Escaped(Dumped("list.txt")), Escaped(c.list));
    EXPECT_EQ(client.StatArticle(), 1);
    EXPECT_EQ(Dumped(), "223 1 <a@b>\r\n");
    EXPECT_EQ(Sent(), "LIST\r\nSTAT 1\r\n");
  }
  EXPECT_EQ(Log(), "");
}

TEST_F(ListGroupsTest, NegativeStatusLeavesTheFileCreatedAndEmpty) {
  Serve({Reply("200 ready\r\n"), Reply("503 no list\r\n")});
  EXPECT_EQ(client.ListGroups("list.txt"), 0);
  EXPECT_EQ(Dumped("list.txt"), "");
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(Sent(), "LIST\r\n");
}

TEST_F(ListGroupsTest, ConnectionEndingMidListKeepsWhatArrived) {
  Serve({Reply("200 ready\r\n"), Reply("215 list\r\na.b 1 1 y\r\nc.d")});
  EXPECT_EQ(client.ListGroups("list.txt"), 0);
  EXPECT_EQ(Escaped(Dumped("list.txt")),
            Escaped("215 list\r\na.b 1 1 y\r\nc.d"));
  EXPECT_TRUE(client.connectionLost);
}

// Whatever the cut between two blocks, inside the status line, at its end,
// or inside the dot mark, the list ends at the mark and the block behind it
// stays unread.
TEST_F(ListGroupsTest, DotMarkFoundAtEveryCut) {
  for (const std::string text :
       {"215 list\r\na.b 2 1 y\r\n.\r\n", "215 list\r\n.\r\n"}) {
    for (size_t cut = 1; cut <= text.size(); ++cut) {
      SCOPED_TRACE(Escaped(text) + " cut at " + std::to_string(cut));
      Blocks blocks = {text.substr(0, cut)};
      if (cut < text.size()) blocks.push_back(text.substr(cut));
      blocks.push_back("after\r\n");
      PacketPeer peer(blocks);
      EXPECT_EQ(ListFrom(peer), 1);
      EXPECT_EQ(Escaped(Dumped("list.txt")), Escaped(text));
      EXPECT_EQ(peer.NextUnread(), "after\r\n");
    }
  }
}

// Blocks of one to four bytes are parts of the list like any other.
TEST_F(ListGroupsTest, ShortBlocksDoNotEndTheList) {
  Blocks list = {"215 list\r\n", "a", ".b 2 1 y\r\n", "c\r\n", "d",
                 "\r\n",         ".", "\r",           "\n"};
  Blocks blocks = list;
  blocks.push_back("after\r\n");
  PacketPeer peer(blocks);
  EXPECT_EQ(ListFrom(peer), 1);
  EXPECT_EQ(Escaped(Dumped("list.txt")), Escaped(Joined(list)));
  EXPECT_EQ(peer.NextUnread(), "after\r\n");
}

TEST_F(ListGroupsTest, RandomBlocksGiveTheSameDump) {
  const std::string text =
      "215 list follows\r\n"
      "pl.comp 120 3 y\r\n"
      ".dotted 5 1 n\r\n"
      "pl.rec\r\n"
      ".\r\n";
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    Blocks blocks;
    for (size_t at = 0; at < text.size();) {
      size_t size = std::uniform_int_distribution<size_t>(1, 7)(random);
      blocks.push_back(text.substr(at, size));
      at += size;
    }
    PacketPeer peer(blocks);
    EXPECT_EQ(ListFrom(peer), 1);
    EXPECT_EQ(Escaped(Dumped("list.txt")), Escaped(text));
  }
}

// What follows the mark in its block belongs to no reply: it is neither
// dumped nor kept.
TEST_F(ListGroupsTest, BytesBehindTheDotMarkAreNotDumped) {
  PacketPeer peer({"215 list\r\na.b 2 1 y\r\n.\r\nstray", "after\r\n"});
  EXPECT_EQ(ListFrom(peer), 1);
  EXPECT_EQ(Escaped(Dumped("list.txt")),
            Escaped("215 list\r\na.b 2 1 y\r\n.\r\n"));
  EXPECT_EQ(peer.NextUnread(), "after\r\n");
}

}  // namespace
