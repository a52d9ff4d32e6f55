// ReadArgs over the program's template: a line is refused with a reason and
// the slots untouched, or the slots are filled with what the line gave; the
// same line gives the same answer twice, and nothing leaks past FreeArgs.
// The input is the argument line, split at NUL bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/ArgumentTemplate.h"
#include "fuzz/Require.h"
#include "platform/Dos.h"
#include "platform/TestHooks.h"

namespace {

using Slots = std::array<IPTR, SlotCount>;

std::vector<std::string> SplitAtNul(std::string_view input) {
  std::vector<std::string> arguments;
  size_t start = 0;
  for (size_t end; (end = input.find('\0', start)) != input.npos;
       start = end + 1) {
    arguments.emplace_back(input.substr(start, end - start));
  }
  arguments.emplace_back(input.substr(start));
  return arguments;
}

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A text slot holds a whole argument or what follows the '=' of one.
bool CameFromLine(const char* text, const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == text) return true;
    size_t equals = argument.find('=');
    if (equals != argument.npos &&
        argument.compare(equals + 1, argument.npos, text) == 0) {
      return true;
    }
  }
  return false;
}

// The number's digits appear in an argument, behind leading zeros and,
// for a negative number, a minus sign.
bool DecimalAppears(LONG number, const std::vector<std::string>& arguments) {
  std::string digits = std::to_string(number);
  bool negative = number < 0;
  if (negative) digits.erase(0, 1);
  for (const std::string& argument : arguments) {
    for (size_t at = argument.find(digits); at != argument.npos;
         at = argument.find(digits, at + 1)) {
      size_t before = at;
      while (before > 0 && argument[before - 1] == '0') --before;
      if (!negative || (before > 0 && argument[before - 1] == '-')) return true;
    }
  }
  return false;
}

bool WordGiven(std::string_view word,
               const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (SameWord(argument, word)) return true;
  }
  return false;
}

void RequireTextSlot(IPTR slot, bool required,
                     const std::vector<std::string>& arguments) {
  if (slot == 0) {
    Require(!required, "a required slot is filled");
    return;
  }
  Require(CameFromLine(reinterpret_cast<const char*>(slot), arguments),
          "a text slot holds an argument or the value after its '='");
}

void RequireNumberSlot(IPTR slot, const std::vector<std::string>& arguments) {
  if (slot == 0) return;
  Require(DecimalAppears(*reinterpret_cast<const LONG*>(slot), arguments),
          "a number slot's decimal text appears in the line");
}

void RequireFilledSlots(const Slots& slots,
                        const std::vector<std::string>& arguments) {
  Require(IoErr() == 0, "IoErr is 0 after an accepted line");
  RequireTextSlot(slots[OutputFileSlot], true, arguments);
  RequireTextSlot(slots[NewsgroupSlot], true, arguments);
  RequireTextSlot(slots[NewsServerSlot], true, arguments);
  RequireTextSlot(slots[UserNameSlot], false, arguments);
  RequireTextSlot(slots[PasswordSlot], false, arguments);
  RequireNumberSlot(slots[PortSlot], arguments);
  RequireNumberSlot(slots[CountSlot], arguments);
  RequireNumberSlot(slots[PipelineSlot], arguments);
  RequireTextSlot(slots[CaFileSlot], false, arguments);
  RequireNumberSlot(slots[TimeoutSlot], arguments);
  for (auto [slot, keyword] :
       {std::pair{OnlyHeadersSlot, "ONLYHEADERS"}, std::pair{TlsSlot, "TLS"}}) {
    Require(slots[slot] == 0 || slots[slot] == 1, "a switch slot is 0 or 1");
    Require(slots[slot] == 0 || WordGiven(keyword, arguments),
            "a switch is set only by its keyword standing alone");
  }
}

void RequireRefusal(const Slots& slots) {
  LONG error = IoErr();
  Require(error == ERROR_REQUIRED_ARG_MISSING || error == ERROR_KEY_NEEDS_ARG ||
              error == ERROR_BAD_NUMBER || error == ERROR_TOO_MANY_ARGS,
          "a refused line names a reason for it");
  for (IPTR slot : slots)
    Require(slot == 0, "a refused line leaves the slots untouched");
}

// What the slots say, as text, so that two parses can be compared after the
// first one has been freed.
std::vector<std::string> Described(const Slots& slots) {
  std::vector<std::string> described;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (slots[i] == 0) {
      described.emplace_back("-");
    } else if (i == PortSlot || i == CountSlot || i == PipelineSlot ||
               i == TimeoutSlot) {
      described.push_back(
          "n" + std::to_string(*reinterpret_cast<const LONG*>(slots[i])));
    } else if (i == OnlyHeadersSlot || i == TlsSlot) {
      described.push_back("s" + std::to_string(slots[i]));
    } else {
      described.push_back(std::string("t") +
                          reinterpret_cast<const char*>(slots[i]));
    }
  }
  return described;
}

struct Answer {
  bool accepted = false;
  LONG error = 0;
  std::vector<std::string> slots;
};

Answer ParseAndCheck(const std::vector<std::string>& arguments) {
  SetArgumentsForTest(arguments);
  Slots slots{};
  RDArgs* args = ReadArgs(ArgumentTemplate, slots.data(), nullptr);
  Answer answer{args != nullptr, IoErr(), {}};
  if (args == nullptr) {
    RequireRefusal(slots);
  } else {
    RequireFilledSlots(slots, arguments);
    answer.slots = Described(slots);
  }
  FreeArgs(args);
  ClearArgumentsForTest();
  return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> arguments =
      SplitAtNul(std::string_view(reinterpret_cast<const char*>(data), size));
  // A lone "?" reads a line from standard input; that is not this target's.
  if (arguments.size() == 1 && arguments[0] == "?") return -1;
  Answer first = ParseAndCheck(arguments);
  Answer second = ParseAndCheck(arguments);
  Require(first.accepted == second.accepted && first.error == second.error &&
              first.slots == second.slots,
          "the same line gives the same answer twice");
  return 0;
}
