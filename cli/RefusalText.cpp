#include "cli/RefusalText.h"

#include <string_view>

#include "cli/ArgumentTemplate.h"
#include "cli/RunSettings.h"

namespace {

// What the user typed, in double quotes, each control byte shown as '?'.
std::string Shown(std::string_view typed) {
  std::string shown;
  for (char c : typed) {
    bool control = static_cast<unsigned char>(c) < 0x20 || c == '\x7f';
    shown += control ? '?' : c;
  }
  return shown;
}

// Built in steps: GCC 12 at -O3 warns falsely about "\"" + std::string&&.
std::string Quoted(std::string_view typed) {
  std::string quoted = "\"";
  quoted += Shown(typed);
  quoted += '"';
  return quoted;
}

std::string Suggestion(const ArgFault& fault) {
  if (fault.closest < 0) return "";
  return " (did you mean " + fault.closestKeyword + "?)";
}

// "A", "A and B", "A, B and C".
std::string Listed(const std::vector<std::string>& names) {
  std::string listed;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) listed += i + 1 == names.size() ? " and " : ", ";
    listed += names[i];
  }
  return listed;
}

// The keywords whose values the checks after the template refuse, with the
// text of the value given.
struct CheckedValue {
  const char* keyword;
  int slot;
  bool number;
};
constexpr CheckedValue CheckedValues[] = {
    {"NEWSSERVER", NewsServerSlot, false}, {"PORTNR", PortSlot, true},
    {"TIMEOUT", TimeoutSlot, true},        {"MAXSIZE", MaxSizeSlot, true},
    {"FORMAT", FormatSlot, false},         {"EXPIRE", ExpireSlot, true},
};

}  // namespace

std::string RefusedLineText(const ArgFault& fault, LONG code) {
  switch (fault.kind) {
    case ArgMissing:
      return Listed(fault.missing) +
             (fault.missing.size() > 1 ? " are missing" : " is missing");
    case ArgNoValue:
      return fault.keyword + " needs a value";
    case ArgNotNumber:
      return fault.keyword + " needs a number, not " + Quoted(fault.value);
    case ArgNumberTooLarge:
      return fault.keyword + " needs a number from -2147483648 to " +
             "2147483647, not " + Quoted(fault.value);
    case ArgGivenTwice:
      return fault.keyword + " is given twice";
    case ArgSwitchWithValue:
      return fault.keyword + " takes no value, not " + Quoted(fault.value);
    case ArgUnknownKeyword:
      return "unknown keyword " + Shown(fault.item) + Suggestion(fault);
    case ArgNotKeyword:
      // the word may be the password run together with its keyword
      if (fault.closest == PasswordSlot) {
        return "unknown keyword" + Suggestion(fault);
      }
      return Shown(fault.item) + " is not a keyword" + Suggestion(fault);
    case ArgOneTooMany:
      return "one argument too many: " + Quoted(fault.item);
    case ArgFaultNone:
      break;
  }
  if (code == ERROR_LINE_TOO_LONG) {
    return "the line typed after \"?\" is longer than " +
           std::to_string(MaxArgumentLineLength) + " bytes";
  }
  return "";
}

std::string RefusedValueText(const IPTR* args, const char* reason) {
  std::string_view why = reason != nullptr ? reason : "";
  if (why == ServerPortsDiffer) {
    const char* port =
        NumberText(reinterpret_cast<const LONG*>(args[PortSlot]));
    return "NEWSSERVER=" + Shown(TextOf(args, NewsServerSlot)) +
           " names another port than PORTNR=" + Shown(port ? port : "");
  }
  for (const CheckedValue& checked : CheckedValues) {
    std::string_view keyword = checked.keyword;
    if (args[checked.slot] == 0 || !why.starts_with(keyword) ||
        !why.substr(keyword.size()).starts_with(" must ")) {
      continue;
    }
    const char* typed =
        checked.number
            ? NumberText(reinterpret_cast<const LONG*>(args[checked.slot]))
            : TextOf(args, checked.slot);
    std::string value = Shown(typed != nullptr ? typed : "");
    return std::string(keyword) + "=" + value + ":" +
           std::string(why.substr(keyword.size()));
  }
  return "";
}
