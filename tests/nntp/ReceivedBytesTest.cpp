#include "nntp/ReceivedBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "tests/support/Bytes.h"

namespace {

// Guards the order of the bytes against the start mark: bytes handed back
// into the room in front, or in front of a buffer without that room, and
// bytes dropped to the end and beyond a hand-back, must leave the bytes a
// plain string would hold. Seeded, so a failure repeats.
TEST(ReceivedBytesTest, HoldsWhatAPlainStringWould) {
  constexpr uint32_t Seed = 2026;
  std::mt19937 rng(Seed);
  ReceivedBytes bytes;
  std::string model;
  char next = 'a';
  auto text = [&](size_t length) {
    std::string made;
    for (; length > 0; --length) {
      made += next;
      next = next == 'z' ? 'a' : static_cast<char>(next + 1);
    }
    return made;
  };
  for (int step = 0; step < 20000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step) + " from seed " +
                 std::to_string(Seed));
    switch (rng() % 5) {
      case 0: {
        std::string assigned = text(rng() % 40);
        bytes.Assign(assigned);
        model = assigned;
        break;
      }
      case 1:
      case 2: {
        size_t count = rng() % (model.size() + 1);
        bytes.Drop(count);
        model.erase(0, count);
        break;
      }
      case 3: {
        std::string back = text(rng() % 30);
        bytes.PutBack(back);
        model.insert(0, back);
        break;
      }
      default:
        if (rng() % 8 == 0) {
          EXPECT_EQ(bytes.TakeAll(), model);
          model.clear();
        }
    }
    ASSERT_EQ(bytes.View(), model) << Escaped(std::string(bytes.View()));
    ASSERT_EQ(bytes.size(), model.size());
    ASSERT_EQ(bytes.empty(), model.empty());
  }
}

}  // namespace
