#include "platform/Deflate.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/article/ChunkedFeed.h"

namespace {

using namespace std::string_literals;

// The end of a sync flush: an empty stored block.
constexpr std::string_view SyncMark("\x00\x00\xff\xff", 4);

// What the receiving side gave for a stream fed in chunks.
struct Inflated {
  std::string plain;
  bool failed = false;
};

// Both ends of a compressed connection, for a test: the client's side
// compresses bursts as it sends them; the receiving side inflates what
// arrives the way a receive does.
class DeflateTest : public ::testing::Test {
 protected:
  // The wire bytes of the bursts, compressed and flushed in turn by a fresh
  // sender.
  static std::string Compressed(const std::vector<std::string>& bursts) {
    std::unique_ptr<Deflate> sender = Deflate::Start();
    std::string wire;
    if (sender == nullptr) {
      ADD_FAILURE() << "no sender";
      return wire;
    }
    for (const std::string& burst : bursts) {
      EXPECT_TRUE(sender->Compress(burst, wire));
    }
    return wire;
  }

  // Inflates everything `receiver` can give without more input, `block`
  // bytes at most per call, as a receive does before it waits on the
  // socket again.
  static void Drain(Deflate& receiver, size_t block, Inflated& into) {
    std::vector<char> space(block);
    while (!into.failed && receiver.InflatePending()) {
      long got = receiver.Inflate(space.data(), static_cast<long>(block));
      if (got == Deflate::InflateFailed) {
        into.failed = true;
        break;
      }
      ASSERT_GE(got, 0);
      ASSERT_LE(static_cast<size_t>(got), block);
      into.plain.append(space.data(), static_cast<size_t>(got));
      // A receive that got 0 waits on the socket: nothing may be left.
      if (got == 0) {
        EXPECT_FALSE(receiver.InflatePending());
      }
    }
  }

  // Feeds the chunks to a fresh receiver in order, draining after each.
  static Inflated InflateChunks(const Chunks& chunks, size_t block) {
    std::unique_ptr<Deflate> receiver = Deflate::Start();
    Inflated inflated;
    if (receiver == nullptr) {
      ADD_FAILURE() << "no receiver";
      return inflated;
    }
    for (std::string_view chunk : chunks) {
      receiver->Feed(chunk);
      Drain(*receiver, block, inflated);
      if (inflated.failed) break;
      EXPECT_EQ(receiver->HeldBytes(), 0u);
    }
    return inflated;
  }
};

// Lines of pseudo-random words that often repeat earlier ones, from near and
// from far back, so that matches cross every chunk boundary and reach across
// the whole window.
std::string Article(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> lines;
  std::string text;
  while (text.size() < size) {
    std::string line;
    if (!lines.empty() && rng() % 3 != 0) {
      line = lines[rng() % lines.size()];
    } else {
      for (int words = 1 + rng() % 12; words > 0; --words) {
        for (int letters = 1 + rng() % 9; letters > 0; --letters) {
          line += static_cast<char>('a' + rng() % 26);
        }
        line += ' ';
      }
      line += "\r\n";
      lines.push_back(line);
    }
    text += line;
  }
  return text;
}

std::string EveryByteValue() {
  std::string bytes;
  for (int round = 0; round < 2; ++round) {
    for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
  }
  return bytes;
}

struct TextCase {
  const char* name;
  std::vector<std::string> bursts;
};

std::vector<TextCase> SmallTexts() {
  return {
      {"one command", {"GROUP local.test\r\n"}},
      {"pipelined commands",
       {"ARTICLE 1\r\nARTICLE 2\r\nARTICLE 3\r\n", "ARTICLE 4\r\n"}},
      {"repeating reply",
       {"220 1 <a@b> article\r\nSubject: x\r\n\r\n" + std::string(300, 'x') +
        "\r\n.\r\n"}},
      {"every byte value and NUL", {EveryByteValue()}},
      {"empty burst between two", {"QUIT\r\n", "", "QUIT\r\n"}},
      {"nothing at all", {}},
  };
}

std::string Joined(const std::vector<std::string>& bursts) {
  std::string joined;
  for (const std::string& burst : bursts) joined += burst;
  return joined;
}

// The plain bytes must not depend on how the socket cut the stream nor on
// the room each receive offers; a stream cut anywhere gives a prefix of the
// text and waits for the rest instead of failing.
TEST_F(DeflateTest, EveryCutOfTheStreamGivesTheSameText) {
  for (const TextCase& c : SmallTexts()) {
    SCOPED_TRACE(c.name);
    std::string wire = Compressed(c.bursts);
    std::string text = Joined(c.bursts);
    for (size_t block : {size_t{1}, size_t{5}, size_t{4096}}) {
      SCOPED_TRACE("room for " + std::to_string(block) + " bytes");
      ForEachCut(wire, [&](const Chunks& chunks) {
        Inflated whole = InflateChunks(chunks, block);
        EXPECT_FALSE(whole.failed);
        EXPECT_EQ(Escaped(whole.plain), Escaped(text));
        if (chunks.empty()) return;
        // Cut short, the stream gives all that its bytes hold, whatever
        // the room: a receive must not wait while plain bytes are ready.
        Inflated cutShort = InflateChunks({chunks.front()}, block);
        Inflated roomy = InflateChunks({chunks.front()}, 1 << 20);
        EXPECT_FALSE(cutShort.failed);
        EXPECT_EQ(Escaped(cutShort.plain), Escaped(roomy.plain));
        EXPECT_TRUE(std::string_view(text).starts_with(cutShort.plain))
            << Escaped(cutShort.plain);
      });
    }
  }
}

// The same for a text larger than the window, in random pieces.
TEST_F(DeflateTest, LargeTextInRandomPiecesComesBackWhole) {
  std::string text = Article(300 * 1024, 7);
  std::string wire = Compressed({text.substr(0, 1000), text.substr(1000)});
  ASSERT_LT(wire.size(), text.size() / 2);
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Inflated inflated = InflateChunks(RandomChunks(wire, seed, 3000), 1000);
    EXPECT_FALSE(inflated.failed);
    EXPECT_TRUE(inflated.plain == text);
  }
}

// Without the flush the server would sit on the tail of a burst and never
// answer it: every burst's bytes inflate to the whole burst by themselves.
TEST_F(DeflateTest, EachBurstInflatesWholeBeforeTheNextIsSent) {
  std::string big = Article(100 * 1024, 3);
  std::vector<std::string> bursts = {"CAPABILITIES\r\n", "GROUP local.test\r\n",
                                     "ARTICLE 1\r\nARTICLE 2\r\n", big,
                                     "QUIT\r\n"};
  std::unique_ptr<Deflate> receiver = Deflate::Start();
  ASSERT_NE(receiver, nullptr);
  for (const std::string& burst : bursts) {
    SCOPED_TRACE(burst.substr(0, 20));
    std::string wire = Compressed({burst});
    EXPECT_TRUE(std::string_view(wire).ends_with(SyncMark));
    receiver->Feed(wire);
    Inflated inflated;
    Drain(*receiver, 4096, inflated);
    EXPECT_FALSE(inflated.failed);
    EXPECT_TRUE(inflated.plain == burst) << inflated.plain.size();
    EXPECT_FALSE(receiver->InflatePending());
  }
}

// A corrupt stream is a failed receive, after the plain bytes that came
// before the fault, and stays failed: nothing received afterwards is held
// or inflated.
TEST_F(DeflateTest, CorruptStreamsFailAfterThePlainBytesBeforeTheFault) {
  std::string hello = Compressed({"hello\r\n"});
  // A second burst that repeats the first refers back into it; on its own
  // it reaches behind the start of the stream.
  std::unique_ptr<Deflate> sender = Deflate::Start();
  ASSERT_NE(sender, nullptr);
  std::string first;
  std::string second;
  ASSERT_TRUE(sender->Compress("GROUP local.test\r\n", first));
  ASSERT_TRUE(sender->Compress("GROUP local.test\r\n", second));
  struct Case {
    const char* name;
    std::string stream;
    // What comes out before the failure; null where the compressor chose
    // how much of the text comes before the first reference back.
    const char* plain;
  } cases[] = {
      {"reserved block type", "\x06"s, ""},
      {"final block of the reserved type", "\x07\x01\x02"s, ""},
      {"stored lengths that disagree", "\x00\x05\x00\x00\x00hello"s, ""},
      {"joined in the middle of the stream", second, nullptr},
      {"garbage behind good text", hello + "\xff\xff\xff"s, "hello\r\n"},
      {"bytes behind the final block",
       "\x01\x03\x00\xfc\xff"
       "abc"
       "x"s,
       "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Inflated whole = InflateChunks({c.stream}, 4096);
    EXPECT_TRUE(whole.failed);
    if (c.plain != nullptr) {
      EXPECT_EQ(Escaped(whole.plain), Escaped(c.plain));
    }
    ForEachCut(c.stream, [&](const Chunks& chunks) {
      Inflated inflated = InflateChunks(chunks, 3);
      EXPECT_TRUE(inflated.failed);
      EXPECT_EQ(Escaped(inflated.plain), Escaped(whole.plain));
    });
    std::unique_ptr<Deflate> receiver = Deflate::Start();
    ASSERT_NE(receiver, nullptr);
    receiver->Feed(c.stream);
    Inflated inflated;
    Drain(*receiver, 4096, inflated);
    ASSERT_TRUE(inflated.failed);
    receiver->Feed(hello);
    EXPECT_EQ(receiver->HeldBytes(), 0u);
    EXPECT_TRUE(receiver->InflatePending());
    char block[16];
    EXPECT_EQ(receiver->Inflate(block, sizeof block), Deflate::InflateFailed);
  }
}

// A server that ends its stream sends nothing readable afterwards: the text
// before the end comes out, then the receive waits; a byte behind the end
// fails.
TEST_F(DeflateTest, FinalBlockEndsTheStreamAndNothingMayFollow) {
  std::unique_ptr<Deflate> receiver = Deflate::Start();
  ASSERT_NE(receiver, nullptr);
  receiver->Feed(
      "\x01\x03\x00\xfc\xff"
      "abc"s);
  Inflated inflated;
  Drain(*receiver, 4096, inflated);
  EXPECT_FALSE(inflated.failed);
  EXPECT_EQ(inflated.plain, "abc");
  EXPECT_TRUE(receiver->StreamEnded());
  EXPECT_FALSE(receiver->InflatePending());
  char block[16];
  EXPECT_EQ(receiver->Inflate(block, sizeof block), 0);
  receiver->Feed("x");
  EXPECT_EQ(receiver->Inflate(block, sizeof block), Deflate::InflateFailed);
}

long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A reply of about 1 MB that inflates to 1 GiB of empty lines must cost no
// more memory than a short one: the plain text only ever fills the
// caller's block, and the receiver holds no more than one piece of wire.
TEST_F(DeflateTest, BombInflatesThroughASmallBlockInBoundedMemory) {
  constexpr size_t Total = size_t{1} << 30;
  constexpr size_t Piece = 256 * 1024;
  constexpr size_t Block = 16 * 1024;
  std::string pattern;
  while (pattern.size() < Piece + 2) pattern += "\r\n";
  std::string_view piece(pattern.data(), Piece);
  std::unique_ptr<Deflate> sender = Deflate::Start();
  std::unique_ptr<Deflate> receiver = Deflate::Start();
  ASSERT_NE(sender, nullptr);
  ASSERT_NE(receiver, nullptr);
  std::vector<char> block(Block);
  long peakBefore = PeakResidentKiB();
  size_t wireBytes = 0;
  size_t inflated = 0;
  size_t mostHeld = 0;
  size_t largestWire = 0;
  std::string wire;
  for (size_t sent = 0; sent < Total; sent += Piece) {
    wire.clear();
    ASSERT_TRUE(sender->Compress(piece, wire));
    wireBytes += wire.size();
    largestWire = std::max(largestWire, wire.size());
    receiver->Feed(wire);
    while (receiver->InflatePending()) {
      mostHeld = std::max(mostHeld, receiver->HeldBytes());
      long got = receiver->Inflate(block.data(), Block);
      ASSERT_GE(got, 0);
      // Every byte is part of an empty line, in step with the stream.
      ASSERT_EQ(std::memcmp(block.data(), pattern.data() + inflated % 2,
                            static_cast<size_t>(got)),
                0);
      inflated += static_cast<size_t>(got);
    }
  }
  long grownKiB = PeakResidentKiB() - peakBefore;
  std::printf(
      "[ figures  ] %zu wire bytes inflated to %zu, at most %zu held, peak "
      "RSS grew by %ld KiB\n",
      wireBytes, inflated, mostHeld, grownKiB);
  EXPECT_EQ(inflated, Total);
  EXPECT_LT(wireBytes, size_t{2} << 20);
  EXPECT_LE(mostHeld, largestWire);
  EXPECT_LT(grownKiB, 16 * 1024);
}

}  // namespace
