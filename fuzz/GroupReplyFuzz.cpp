// ReadGroupCounters: the counters the reply reaches get the values a
// separate reading of the reply gives, the others keep what they held, for
// any bytes, numbers past 2^64 and signs included.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/Require.h"
#include "nntp/GroupReply.h"

namespace {

constexpr std::string_view Digits = "0123456789";

// What a GROUP reply gives, read field by field: the count at offset 4, then
// each later number one character (any) behind the end of the one before
// and starting with a digit, then the rest of the line one character behind
// the last number. Numbers wrap modulo 2^64 as uint64_t does.
struct Counters {
  int reached = 0;  // how many of count, first, last, info the reply gives
  uint64_t count = 0;
  uint64_t first = 0;
  uint64_t last = 0;
  std::string info;
};

uint64_t ValueOf(std::string_view digits) {
  uint64_t value = 0;
  for (char digit : digits)
    value = value * 10 + static_cast<uint64_t>(digit - '0');
  return value;
}

// The digit run starting at `at`; `end` is set behind it.
std::string_view RunAt(std::string_view reply, size_t at, size_t& end) {
  end = reply.find_first_not_of(Digits, at);
  if (end == std::string_view::npos) end = reply.size();
  return reply.substr(at, end - at);
}

Counters ExpectedCounters(std::string_view reply) {
  Counters expected;
  constexpr size_t CountAt = 4;  // "211 "
  // The count is read even where no digit stands: it is then 0.
  size_t end = std::min(reply.size(), CountAt);
  if (reply.size() > CountAt)
    expected.count = ValueOf(RunAt(reply, CountAt, end));
  expected.reached = 1;
  uint64_t* numbers[] = {&expected.first, &expected.last};
  for (uint64_t* number : numbers) {
    size_t at = end + 1;
    if (at >= reply.size() ||
        Digits.find(reply[at]) == std::string_view::npos) {
      return expected;
    }
    *number = ValueOf(RunAt(reply, at, end));
    ++expected.reached;
  }
  if (end + 1 >= reply.size()) return expected;
  expected.info = std::string(reply.substr(end + 1));
  ++expected.reached;
  return expected;
}

void RequireCounters(std::string_view reply, const Counters& before) {
  GroupCounters client = ReadGroupCounters(
      reply, {before.count, before.first, before.last, before.info});
  Counters expected = ExpectedCounters(reply);
  Require(client.articleCount ==
              (expected.reached > 0 ? expected.count : before.count),
          "the article count is the reply's");
  Require(client.firstArticle ==
              (expected.reached > 1 ? expected.first : before.first),
          "the first article number changes only when the reply reaches it");
  Require(client.lastArticle ==
              (expected.reached > 2 ? expected.last : before.last),
          "the last article number changes only when the reply reaches it");
  Require(
      client.groupInfo == (expected.reached > 3 ? expected.info : before.info),
      "the group info changes only when the reply reaches it");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view reply(reinterpret_cast<const char*>(data), size);
  // Two different starting sets, so that a field left alone cannot pass for
  // one that happened to be set to the same value.
  RequireCounters(reply, {0, 80, 90, 99, "old"});
  RequireCounters(reply, {0, UINT64_MAX, 1, 0, std::string("x\0y", 3)});
  return 0;
}
