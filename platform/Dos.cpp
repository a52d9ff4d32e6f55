#include "platform/Dos.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/TestHookState.h"

namespace {

// An item's argument index when it was not copied from an argument (it was
// typed after "?" or joined from several).
constexpr size_t NoSource = SIZE_MAX;

// A value as found on the line, and where its bytes sit in the arguments.
struct Value {
  std::string text;
  size_t source = NoSource;
  size_t offset = 0;
};

}  // namespace

struct RDArgs {
  // Deques, because the slots point into them and they only grow.
  std::deque<Value> texts;
  std::deque<LONG> numbers;
  std::deque<std::vector<IPTR>> lists;
};

namespace {

LONG lastError = 0;

// The process's arguments after the program name. The pointers are copied at
// capture, because the entry function may reorder its vector; the bytes are
// the process's own, which the process list shows.
std::vector<char*>& ProcessArguments() {
  static std::vector<char*> arguments;
  return arguments;
}

// glibc calls the functions of .init_array with argc, argv and envp before
// main. This file holds ReadArgs, so the linker keeps the capture with it.
void CaptureArguments(int argc, char** argv, char** /*envp*/) {
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    ProcessArguments().push_back(argv[i]);
  }
}
[[gnu::section(".init_array"),
  gnu::used]] void (*captureArguments)(int, char**, char**) = CaptureArguments;

// The results not yet freed, for HideArgument to find a slot's origin.
std::vector<RDArgs*>& LiveArgs() {
  static std::vector<RDArgs*> live;
  return live;
}

struct Argument {
  char* bytes;
  size_t length;
};

// The line ReadArgs reads: a test's list when one is set, else the process's.
std::vector<Argument> SourceArguments() {
  std::vector<Argument> arguments;
  if (std::vector<std::string>* test = ArgumentsForTest()) {
    for (std::string& argument : *test) {
      arguments.push_back({argument.data(), argument.size()});
    }
    return arguments;
  }
  for (char* argument : ProcessArguments()) {
    arguments.push_back({argument, std::strlen(argument)});
  }
  return arguments;
}

struct Item {
  std::string text;
  size_t source = NoSource;
  bool quoted = false;  // a quoted item is never a keyword
};

struct Entry {
  std::vector<std::string_view> names;
  bool required = false;  // /A
  bool keyword = false;   // /K
  bool number = false;    // /N
  bool isSwitch = false;  // /S
  bool rest = false;      // /F
  bool multiple = false;  // /M
  bool Positional() const { return !keyword && !isSwitch; }
};

// What the line gave for one entry.
struct Given {
  bool given = false;
  std::vector<Value> values;
};

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t end; (end = text.find(separator, start)) != text.npos;
       start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

bool SameWord(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}

int FindKeyword(const std::vector<Entry>& entries, std::string_view word) {
  for (size_t e = 0; e < entries.size(); ++e) {
    for (std::string_view name : entries[e].names) {
      if (SameWord(name, word)) return static_cast<int>(e);
    }
  }
  return -1;
}

bool SetModifier(Entry& entry, char letter) {
  switch (letter) {
    case 'A':
    case 'a':
      entry.required = true;
      return true;
    case 'K':
    case 'k':
      entry.keyword = true;
      return true;
    case 'N':
    case 'n':
      entry.number = true;
      return true;
    case 'S':
    case 's':
      entry.isSwitch = true;
      return true;
    case 'F':
    case 'f':
      entry.rest = true;
      return true;
    case 'M':
    case 'm':
      entry.multiple = true;
      return true;
    default:
      return false;
  }
}

bool ParseEntry(std::string_view text, Entry& entry) {
  size_t slash = text.find('/');
  for (std::string_view name : Split(text.substr(0, slash), '=')) {
    if (name.empty() || name.find_first_of(" \t\"") != name.npos) return false;
    entry.names.push_back(name);
  }
  // each modifier is a slash and one letter
  for (; slash != text.npos; slash = text.find('/', slash + 1)) {
    bool oneLetter = slash + 2 == text.size() ||
                     (slash + 2 < text.size() && text[slash + 2] == '/');
    if (!oneLetter || !SetModifier(entry, text[slash + 1])) return false;
  }
  if (entry.isSwitch &&
      (entry.required || entry.number || entry.rest || entry.multiple)) {
    return false;
  }
  return !(entry.rest && (entry.number || entry.multiple));
}

// The entries' names point into `text`, which must outlive them.
bool ParseTemplate(std::string_view text, std::vector<Entry>& entries) {
  for (std::string_view part : Split(text, ',')) {
    Entry entry;
    if (!ParseEntry(part, entry)) return false;
    for (std::string_view name : entry.names) {
      if (FindKeyword(entries, name) >= 0) return false;
    }
    entries.push_back(entry);
  }
  return std::count_if(entries.begin(), entries.end(),
                       [](const Entry& e) { return e.multiple; }) <= 1;
}

// An optional sign, then decimal digits, within the range of a LONG.
bool ParseNumber(std::string_view text, LONG& number) {
  bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+'))
    text.remove_prefix(1);
  if (text.empty()) return false;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > int64_t{INT32_MAX} + 1) return false;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return false;
  number = static_cast<LONG>(value);
  return true;
}

// Hands the items that no keyword took to the positional entries that no
// keyword filled, in template order. A /M entry takes all it can, leaving one
// item for each later /A entry.
LONG FillPositional(const std::vector<Entry>& entries,
                    const std::vector<Value>& items,
                    std::vector<Given>& given) {
  std::vector<size_t> open;
  for (size_t e = 0; e < entries.size(); ++e) {
    if (entries[e].Positional() && (!given[e].given || entries[e].multiple)) {
      open.push_back(e);
    }
  }
  size_t next = 0;
  for (size_t k = 0; k < open.size() && next < items.size(); ++k) {
    const Entry& entry = entries[open[k]];
    size_t left = items.size() - next;
    size_t take = entry.rest ? left : 1;
    if (entry.multiple) {
      size_t reserved =
          std::count_if(open.begin() + k + 1, open.end(),
                        [&](size_t e) { return entries[e].required; });
      take = left > reserved ? left - reserved : 0;
    }
    if (take == 0) continue;
    Given& slot = given[open[k]];
    slot.given = true;
    if (entry.rest && take > 1) {
      Value joined{items[next].text};
      for (size_t i = next + 1; i < items.size(); ++i)
        joined.text += ' ' + items[i].text;
      slot.values.push_back(joined);
    } else {
      slot.values.insert(slot.values.end(), items.begin() + next,
                         items.begin() + next + take);
    }
    next += take;
  }
  return next < items.size() ? ERROR_TOO_MANY_ARGS : 0;
}

LONG MatchItems(const std::vector<Entry>& entries,
                const std::vector<Item>& items, std::vector<Given>& given) {
  std::vector<Value> positional;
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    size_t equals = item.quoted ? item.text.npos : item.text.find('=');
    int e = item.quoted
                ? -1
                : FindKeyword(entries,
                              std::string_view(item.text).substr(0, equals));
    if (e < 0) {
      positional.push_back({item.text, item.source, 0});
      continue;
    }
    const Entry& entry = entries[e];
    Given& slot = given[e];
    if (slot.given && !entry.multiple) return ERROR_TOO_MANY_ARGS;
    slot.given = true;
    if (entry.isSwitch) {
      if (equals != item.text.npos) return ERROR_TOO_MANY_ARGS;
      continue;
    }
    Value value;
    if (equals != item.text.npos) {
      value = {item.text.substr(equals + 1), item.source, equals + 1};
    } else if (i + 1 < items.size()) {
      ++i;
      value = {items[i].text, items[i].source, 0};
    } else {
      return ERROR_KEY_NEEDS_ARG;
    }
    // the rest of the line belongs to a /F keyword, keywords and all
    if (entry.rest && i + 1 < items.size()) {
      value.source = NoSource;
      while (i + 1 < items.size()) value.text += ' ' + items[++i].text;
    }
    slot.values.push_back(value);
  }
  return FillPositional(entries, positional, given);
}

LONG CheckValues(const std::vector<Entry>& entries,
                 const std::vector<Given>& given) {
  for (size_t e = 0; e < entries.size(); ++e) {
    if (entries[e].required && !given[e].given)
      return ERROR_REQUIRED_ARG_MISSING;
    LONG number = 0;
    for (const Value& value : given[e].values) {
      if (entries[e].number && !ParseNumber(value.text, number))
        return ERROR_BAD_NUMBER;
    }
  }
  return 0;
}

IPTR Store(RDArgs& args, const Entry& entry, const Value& value) {
  if (entry.number) {
    LONG number = 0;
    ParseNumber(value.text, number);
    args.numbers.push_back(number);
    return reinterpret_cast<IPTR>(&args.numbers.back());
  }
  args.texts.push_back(value);
  return reinterpret_cast<IPTR>(args.texts.back().text.c_str());
}

RDArgs* Fill(const std::vector<Entry>& entries, const std::vector<Given>& given,
             IPTR* array) {
  RDArgs* args = new RDArgs;
  for (size_t e = 0; e < entries.size(); ++e) {
    const Entry& entry = entries[e];
    if (!given[e].given) continue;
    if (entry.isSwitch) {
      array[e] = 1;
    } else if (entry.multiple) {
      std::vector<IPTR> list;
      for (const Value& value : given[e].values)
        list.push_back(Store(*args, entry, value));
      list.push_back(0);
      args->lists.push_back(std::move(list));
      array[e] = reinterpret_cast<IPTR>(args->lists.back().data());
    } else {
      array[e] = Store(*args, entry, given[e].values.front());
    }
  }
  return args;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The character that a star escape inside quotes stands for; 0 when the star
// is an ordinary character.
char Escaped(char c) {
  switch (c) {
    case '"':
      return '"';
    case '*':
      return '*';
    case 'N':
    case 'n':
      return '\n';
    case 'E':
    case 'e':
      return '\x1b';
    default:
      return 0;
  }
}

// Appends the quoted text whose opening quote is at line[i]; returns the
// position after its closing quote. An unclosed quote runs to the line's end.
size_t ReadQuoted(std::string_view line, size_t i, std::string& text) {
  for (++i; i < line.size() && line[i] != '"'; ++i) {
    char escaped =
        line[i] == '*' && i + 1 < line.size() ? Escaped(line[i + 1]) : 0;
    text.push_back(escaped ? escaped : line[i]);
    if (escaped) ++i;
  }
  return std::min(i + 1, line.size());
}

std::vector<Item> SplitTypedLine(std::string_view line) {
  std::vector<Item> items;
  for (size_t i = 0;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) return items;
    Item item;
    item.quoted = line[i] == '"';
    if (item.quoted) i = ReadQuoted(line, i, item.text);
    while (!item.quoted && i < line.size() && !IsBlank(line[i])) {
      // KEY="a value with blanks"
      if (line[i] == '"' && item.text.ends_with('=')) {
        i = ReadQuoted(line, i, item.text);
        break;
      }
      item.text.push_back(line[i++]);
    }
    items.push_back(item);
  }
}

// Reads up to the line feed; a longer line is read to its end and refused.
LONG ReadTypedLine(std::vector<Item>& items) {
  std::string line;
  bool tooLong = false;
  for (int c; (c = std::getc(stdin)) != EOF && c != '\n';) {
    tooLong =
        tooLong || line.size() == static_cast<size_t>(MaxArgumentLineLength);
    if (!tooLong) line.push_back(static_cast<char>(c));
  }
  if (tooLong) return ERROR_LINE_TOO_LONG;
  items = SplitTypedLine(line);
  return 0;
}

RDArgs* Refuse(LONG code) {
  lastError = code;
  return nullptr;
}

const char* FaultText(LONG code) {
  switch (code) {
    case ERROR_NO_FREE_STORE:
      return "not enough memory available";
    case ERROR_BAD_TEMPLATE:
      return "bad template";
    case ERROR_BAD_NUMBER:
      return "bad number";
    case ERROR_REQUIRED_ARG_MISSING:
      return "required argument missing";
    case ERROR_KEY_NEEDS_ARG:
      return "value after keyword missing";
    case ERROR_TOO_MANY_ARGS:
      return "wrong number of arguments";
    case ERROR_LINE_TOO_LONG:
      return "argument line invalid or too long";
    default:
      return nullptr;
  }
}

}  // namespace

RDArgs* ReadArgs(const char* argTemplate, IPTR* array, RDArgs* rdargs) {
  std::vector<Entry> entries;
  if (argTemplate == nullptr || array == nullptr || rdargs != nullptr ||
      !ParseTemplate(argTemplate, entries)) {
    return Refuse(ERROR_BAD_TEMPLATE);
  }
  std::vector<Item> items;
  std::vector<Argument> arguments = SourceArguments();
  for (size_t i = 0; i < arguments.size(); ++i) {
    items.push_back({std::string(arguments[i].bytes, arguments[i].length), i});
  }
  if (items.size() == 1 && items[0].text == "?") {
    std::printf("%s: ", argTemplate);
    std::fflush(stdout);
    if (LONG error = ReadTypedLine(items)) return Refuse(error);
  }
  std::vector<Given> given(entries.size());
  LONG error = MatchItems(entries, items, given);
  if (error == 0) error = CheckValues(entries, given);
  if (error != 0) return Refuse(error);
  RDArgs* args = Fill(entries, given, array);
  LiveArgs().push_back(args);
  lastError = 0;
  return args;
}

void FreeArgs(RDArgs* rdargs) {
  if (rdargs == nullptr) return;
  std::vector<RDArgs*>& live = LiveArgs();
  live.erase(std::remove(live.begin(), live.end(), rdargs), live.end());
  delete rdargs;
}

LONG IoErr() { return lastError; }

LONG PrintFault(LONG code, const char* header) {
  if (code == 0) return 0;
  const char* known = FaultText(code);
  std::string text = known ? known : "error code " + std::to_string(code);
  if (header != nullptr) std::printf("%s: ", header);
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
  return 1;
}

void HideArgument(const char* slotText) {
  for (RDArgs* args : LiveArgs()) {
    for (const Value& value : args->texts) {
      if (value.text.c_str() != slotText) continue;
      std::vector<Argument> arguments = SourceArguments();
      if (value.source >= arguments.size()) return;
      const Argument& argument = arguments[value.source];
      size_t length = value.text.size();
      if (value.offset + length > argument.length ||
          std::memcmp(argument.bytes + value.offset, value.text.data(),
                      length) != 0) {
        return;
      }
      std::memset(argument.bytes + value.offset, 'x', length);
      return;
    }
  }
}
