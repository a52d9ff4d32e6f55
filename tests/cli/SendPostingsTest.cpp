#include "cli/SendPostings.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "output/SpoolLayout.h"
#include "platform/File.h"
#include "tests/nntp/ClientFixture.h"
#include "tests/nntp/FixedSources.h"

namespace {

constexpr char Greeting[] = "200 ready\r\n";
constexpr char GoAhead[] = "340 send it\r\n";
// 2024-03-05 07:05:03 UTC, and a random value whose low 16 bits are 3D4C.
constexpr std::time_t Time = 1709622303;
constexpr int Random = 0x1F2E3D4C;

ScriptedServer::Step AfterArticle(const std::string& reply) {
  ScriptedServer::Step step = Reply(reply);
  step.until = "\r\n.\r\n";
  return step;
}

class SendPostingsTest : public ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    ASSERT_TRUE(layout.MakeTree().Ok());
    client.email = "ann@example.org";
  }

  // A posting written `age` seconds before the others' time.
  void Write(const std::string& name, const std::string& text, int age) {
    std::string path = layout.OutgoingDirectory() + "/" + name;
    ASSERT_TRUE(ReplaceFile(path, text, -1).Ok());
    ASSERT_TRUE(SetModifiedTime(path, Time - age).Ok());
  }

  std::optional<std::string> Queued(const std::string& name) {
    return ReadFileBytes(layout.OutgoingDirectory() + "/" + name);
  }

  SpoolLayout layout{dir.Path()};
  OutgoingQueue queue{layout};
};

// Oldest first; a posting without a Message-ID gets one, in its file too;
// taken ones go, a refused one moves to rejects/ and is said.
TEST_F(SendPostingsTest, TakenPostingsGoAndRefusedOnesMoveToRejects) {
  FixedSources sources(Time, Random);
  Write("b", "Newsgroups: g\nSubject: second\n\nbody b\n", 20);
  Write("a", "Newsgroups: g\nMessage-ID: <a@x>\n\n.dot\n", 30);
  Write("c", "Newsgroups: g\nMessage-ID: <c@x>\n\nbody c\n", 10);
  Serve({Reply(Greeting), Reply(GoAhead), AfterArticle("240 ok\r\n"),
         Reply(GoAhead), AfterArticle("240 ok\r\n"), Reply(GoAhead),
         AfterArticle("441 no\r\n")});
  PostingReport report = SendPostings(client, queue);
  std::string id = client.GenerateMessageId();
  EXPECT_EQ(Sent(),
            "POST\r\nNewsgroups: g\r\nMessage-ID: <a@x>\r\n\r\n..dot\r\n.\r\n"
            "POST\r\nNewsgroups: g\r\nSubject: second\r\nMessage-ID: " +
                id +
                "\r\n\r\nbody b\r\n.\r\n"
                "POST\r\nNewsgroups: g\r\nMessage-ID: <c@x>\r\n\r\nbody c\r\n"
                ".\r\n");
  EXPECT_EQ(report.sent, 2u);
  EXPECT_EQ(report.rejected, 1u);
  EXPECT_EQ(report.left, 0u);
  EXPECT_FALSE(report.ok);
  ASSERT_EQ(report.said.size(), 1u);
  EXPECT_EQ(report.said[0], "posting " + layout.OutgoingDirectory() +
                                "/c refused: 441 no; moved to " +
                                layout.RejectsDirectory() + "/c");
  EXPECT_FALSE(Queued("a"));
  EXPECT_FALSE(Queued("b"));
  EXPECT_FALSE(Queued("c"));
  EXPECT_EQ(ReadFileBytes(layout.RejectsDirectory() + "/c"),
            "Newsgroups: g\nMessage-ID: <c@x>\n\nbody c\n");
}

// A refusal of POST, or a connection that ends under a posting, leaves the
// postings for the next run; one that got its Message-ID keeps it, so a
// second sending is the same article.
class PostingsStayTest : public SendPostingsTest {
 protected:
  void Check(std::vector<ScriptedServer::Step> script,
             const std::string& said) {
    FixedSources sources(Time, Random);
    Write("a", "Subject: one\n\nbody\n", 20);
    Write("b", "Subject: two\n\nbody\n", 10);
    Serve(std::move(script));
    PostingReport report = SendPostings(client, queue);
    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.sent, 0u);
    EXPECT_EQ(report.left, 2u);
    ASSERT_EQ(report.said.size(), 1u);
    EXPECT_EQ(report.said[0], said);
    EXPECT_EQ(Queued("a"), "Subject: one\nMessage-ID: " +
                               client.GenerateMessageId() + "\n\nbody\n");
    EXPECT_EQ(Queued("b"), "Subject: two\n\nbody\n");
  }
};

TEST_F(PostingsStayTest, WhenThePostIsRefused) {
  Check({Reply(Greeting), Reply("440 posting not allowed\r\n")},
        "the server refuses postings: 440 posting not allowed; 2 postings "
        "stay for the next run");
  EXPECT_EQ(Sent(), "POST\r\n");
}

TEST_F(PostingsStayTest, WhenTheConnectionEndsUnderThePosting) {
  Check({Reply(Greeting), Reply(GoAhead)},
        "posting " + layout.OutgoingDirectory() +
            "/a is left for the next run: the connection ended before the "
            "server took it");
}

}  // namespace
