#include "output/OutgoingQueue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/File.h"
#include "tests/support/Bytes.h"
#include "tests/support/TempDir.h"

namespace {

class OutgoingQueueTest : public ::testing::Test {
 protected:
  OutgoingQueueTest() : layout(dir.File("spool")), queue(layout) {}

  void SetUp() override {
    ASSERT_EQ(mkdir(layout.Root().c_str(), 0775), 0);
    ASSERT_TRUE(layout.MakeTree().Ok());
  }

  // A posting file last changed at `time`.
  void Posting(const std::string& name, int64_t time,
               const std::string& text = "Subject: s\n\nbody\n") {
    std::string path = layout.OutgoingDirectory() + "/" + name;
    WriteFileBytes(path, text);
    ASSERT_TRUE(SetModifiedTime(path, time).Ok());
  }

  std::vector<std::string> Names() const {
    std::vector<OutgoingPosting> postings;
    EXPECT_TRUE(queue.List(postings).Ok());
    std::vector<std::string> names;
    for (const OutgoingPosting& posting : postings) {
      names.push_back(posting.name);
    }
    return names;
  }

  TempDir dir;
  SpoolLayout layout;
  OutgoingQueue queue;
};

TEST_F(OutgoingQueueTest, PostingsComeOldestFirstAndOnlyRegularFiles) {
  Posting("b", 2000);
  Posting("a", 3000);
  Posting("c", 1000);
  Posting("d", 2000);
  // A reader's half-written temporary, a directory and a link are skipped.
  Posting(".a.tmp-XXXXXX", 500);
  ASSERT_EQ(mkdir((layout.OutgoingDirectory() + "/sub").c_str(), 0775), 0);
  ASSERT_EQ(symlink(dir.File("elsewhere").c_str(),
                    (layout.OutgoingDirectory() + "/link").c_str()),
            0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"c", "b", "d", "a"}));

  // A missing directory holds none.
  OutgoingQueue none{SpoolLayout(dir.File("nothing"))};
  std::vector<OutgoingPosting> postings{{"x", 1}};
  EXPECT_TRUE(none.List(postings).Ok());
  EXPECT_TRUE(postings.empty());
}

TEST_F(OutgoingQueueTest, APostedFileGoesAndARefusedOneNeverReplacesAReject) {
  Posting("p1", 1000, "first\n");
  Posting("p2", 2000, "second\n");
  WriteFileBytes(layout.RejectsDirectory() + "/p1", "an earlier reject\n");
  WriteFileBytes(layout.RejectsDirectory() + "/p1.1", "another\n");
  std::vector<OutgoingPosting> postings;
  ASSERT_TRUE(queue.List(postings).Ok());
  ASSERT_EQ(postings.size(), 2u);

  std::string movedTo;
  ASSERT_TRUE(queue.Reject(postings[0], movedTo).Ok());
  EXPECT_EQ(movedTo, layout.RejectsDirectory() + "/p1.2");
  EXPECT_EQ(ReadFileBytes(movedTo), "first\n");
  EXPECT_EQ(ReadFileBytes(layout.RejectsDirectory() + "/p1"),
            "an earlier reject\n");
  EXPECT_EQ(ReadFileBytes(layout.RejectsDirectory() + "/p1.1"), "another\n");

  ASSERT_TRUE(queue.Remove(postings[1]).Ok());
  EXPECT_TRUE(Names().empty());
  EXPECT_EQ(queue.Remove(postings[1]).failure,
            "cannot remove posting " + queue.PathOf(postings[1]) +
                ": No such file or directory");
  EXPECT_EQ(queue.Reject(postings[1], movedTo).failure,
            "cannot move posting " + queue.PathOf(postings[1]) + " to " +
                layout.RejectsDirectory() + ": No such file or directory");
  EXPECT_EQ(movedTo, "");
}

// The identifier is written into the file before the posting goes out, so
// a posting sent again after a lost connection carries the same one.
TEST_F(OutgoingQueueTest, AnAddedMessageIdStaysInTheFile) {
  Posting("p", 1000, "Subject: s\n\nbody\n");
  Posting("q", 2000);
  std::vector<OutgoingPosting> postings;
  ASSERT_TRUE(queue.List(postings).Ok());
  std::string text;
  ASSERT_TRUE(queue.Read(postings[0], text).Ok());
  ASSERT_FALSE(HasMessageId(text));
  ASSERT_TRUE(queue.Rewrite(postings[0], WithMessageId(text, "<1@x>")).Ok());
  ASSERT_TRUE(queue.Read(postings[0], text).Ok());
  EXPECT_EQ(text, "Subject: s\nMessage-ID: <1@x>\n\nbody\n");
  // The rewritten posting is still the older one.
  EXPECT_EQ(Names(), (std::vector<std::string>{"p", "q"}));
}

TEST(PostingTextTest, MessageIdIsLookedForInTheHeaderOnly) {
  struct Case {
    const char* name;
    const char* text;
    bool has;
  };
  const Case cases[] = {
      {"present", "Subject: s\nMessage-ID: <a@b>\n\nbody\n", true},
      {"any case", "message-id:<a@b>\n\n", true},
      {"CR LF", "Subject: s\r\nMESSAGE-ID: <a@b>\r\n\r\n", true},
      {"without a body", "Message-ID: <a@b>", true},
      {"only in the body", "Subject: s\n\nMessage-ID: <a@b>\n", false},
      {"a longer name", "X-Message-ID: <a@b>\nMessage-IDs: x\n\n", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HasMessageId(c.text), c.has);
  }
}

TEST(PostingTextTest, TheMessageIdClosesTheHeaderInTheTextsLineEnds) {
  struct Case {
    const char* name;
    const char* text;
    const char* added;
  };
  const Case cases[] = {
      {"LF", "Subject: s\n\nbody\n", "Subject: s\nMessage-ID: <i@x>\n\nbody\n"},
      {"CR LF", "Subject: s\r\n\r\nbody\r\n",
       "Subject: s\r\nMessage-ID: <i@x>\r\n\r\nbody\r\n"},
      {"no body", "Subject: s\n", "Subject: s\nMessage-ID: <i@x>\n"},
      {"no last line end", "Subject: s", "Subject: s\nMessage-ID: <i@x>\n"},
      {"a body with an empty line", "A: 1\n\nx\n\ny\n",
       "A: 1\nMessage-ID: <i@x>\n\nx\n\ny\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Escaped(WithMessageId(c.text, "<i@x>")), Escaped(c.added));
  }
}

// A reader's posting has its dots doubled already; the sender doubles
// them again, so what starts with two loses one, and what cannot have been
// doubled stays for the sender to double.
TEST(PostingTextTest, LineEndsBecomeCrLfAndDoubledDotsAreUndone) {
  struct Case {
    const char* name;
    const char* text;
    const char* wire;
  };
  const Case cases[] = {
      {"LF", "A: 1\n\nb\n", "A: 1\r\n\r\nb\r\n"},
      {"CR LF kept", "A: 1\r\n\r\nb\r\n", "A: 1\r\n\r\nb\r\n"},
      {"mixed", "A: 1\r\n\nb\n", "A: 1\r\n\r\nb\r\n"},
      {"no last line end", "A: 1\n\nb", "A: 1\r\n\r\nb\r\n"},
      {"a last lone CR", "A: 1\n\nb\r", "A: 1\r\n\r\nb\r\n"},
      {"doubled dots lose one", "A: 1\n\n..\n..x\n...y\n",
       "A: 1\r\n\r\n.\r\n.x\r\n..y\r\n"},
      {"a lone dot and a single one stay", "A: 1\n\n.\n.x\nx..\n",
       "A: 1\r\n\r\n.\r\n.x\r\nx..\r\n"},
      {"at the very start", "..A: 1\n", ".A: 1\r\n"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Escaped(PostingWireText(c.text)), Escaped(c.wire));
  }
}

// The poster's address gives a Message-ID's local part, with what cannot
// stand in one left out.
TEST(PostingTextTest, ThePostersLocalPartComesFromTheFromField) {
  struct Case {
    const char* text;
    const char* local;
  };
  const Case cases[] = {
      {"From: Ann <ann.b@example.org>\n\nx\n", "ann.b"},
      {"Subject: s\nfrom: ann@example.org (Ann)\n\n", "ann"},
      {"FROM: \"A (x)\" <\"a b\"@example.org>\r\n\r\n", "ab"},
      {"From: .ann.@example.org\n", "ann"},
      {"From: nobody\n", ""},
      {"Subject: s\n\nFrom: ann@example.org\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PosterLocalPart(c.text), c.local);
  }
}

}  // namespace
