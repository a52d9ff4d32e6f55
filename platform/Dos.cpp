#include "platform/Dos.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ArgTemplate.h"
#include "platform/Secret.h"
#include "platform/TestHookState.h"
#include "platform/TypedLine.h"

namespace {

// A value as found on the line, and where its bytes sit in the arguments.
struct Value {
  std::string text;
  size_t source = NoSource;
  size_t offset = 0;
  bool quoted = false;
};

}  // namespace

struct RDArgs {
  // Deques, because the slots point into them and they only grow.
  std::deque<Value> texts;
  std::deque<LONG> numbers;
  std::deque<std::string> numberTexts;  // each number as typed
  std::deque<std::vector<IPTR>> lists;
};

namespace {

LONG lastError = 0;
// What the line being read stumbled on, and what the last refused one did.
ArgFault pendingFault;
ArgFault lastFault;

void Note(ArgFaultKind kind, LONG entry, std::string_view keyword,
          std::string_view value = {}, std::string_view item = {}) {
  pendingFault.kind = kind;
  pendingFault.entry = entry;
  pendingFault.keyword = keyword;
  pendingFault.value = value;
  pendingFault.item = item;
}

// Whether `item`, which no keyword took, may have been meant as one, and
// notes it if so: "WORD=" or a word after a dash always, and, unless
// `marked` only, a word close to a keyword or in capitals.
bool NoteUnknownWord(const std::vector<TemplateEntry>& entries,
                     const Value& item, bool marked) {
  if (item.quoted) return false;
  std::string_view text = item.text;
  size_t equals = text.find('=');
  std::string_view word = text.substr(0, equals);
  std::string_view name;
  int closest = ClosestKeyword(entries, word, name);
  bool dashed = word.size() > 1 && word[0] == '-';
  bool capitals =
      word.size() > 1 &&
      word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == word.npos;
  if (equals != text.npos && equals > 0) {
    Note(ArgUnknownKeyword, -1, {}, {}, text.substr(0, equals + 1));
  } else if (dashed || (!marked && (closest >= 0 || capitals))) {
    Note(ArgNotKeyword, -1, {}, {}, text);
  } else {
    return false;
  }
  pendingFault.closest = closest;
  if (closest >= 0) pendingFault.closestKeyword = name;
  return true;
}

// Notes the item to name when items are left over: the first "WORD=" or
// word after a dash (it may have taken an entry by position), else the first
// left over that looks like a keyword, else the first left over. A file
// named like the beginning of a keyword ("out") is no keyword.
void NoteLeftOver(const std::vector<TemplateEntry>& entries,
                  const std::vector<Value>& items, size_t firstLeft) {
  for (const Value& item : items) {
    if (NoteUnknownWord(entries, item, true)) return;
  }
  for (size_t i = firstLeft; i < items.size(); ++i) {
    if (NoteUnknownWord(entries, items[i], false)) return;
  }
  Note(ArgOneTooMany, -1, {}, {}, items[firstLeft].text);
}

// A number in form that does not fit a LONG, rather than no number at all.
bool LooksLikeNumber(std::string_view text) {
  if (!text.empty() && (text[0] == '-' || text[0] == '+'))
    text.remove_prefix(1);
  return !text.empty() && text.find_first_not_of("0123456789") == text.npos;
}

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
  // A standard input closed from the start reads as empty. Left closed, the
  // first descriptor the run opens (a pipe, the log) would take its number,
  // and the line after "?" or a password would be read from that.
  if (::fcntl(0, F_GETFD) < 0 && errno == EBADF) {
    int empty = ::open("/dev/null", O_RDONLY);
    if (empty > 0) ::close(empty);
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

// A line may hold a password: the parser's working copies of it are wiped
// before their memory goes back, and the stack its calls used with them.
struct WipedItems {
  std::vector<ArgumentItem>& items;
  ~WipedItems() {
    for (ArgumentItem& item : items) WipeSecret(item.text);
  }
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

// What the line gave for one entry.
struct Given {
  bool given = false;
  std::string_view keyword;  // as the template spells the one given
  std::vector<Value> values;
};

// Hands the items that no keyword took to the positional entries that no
// keyword filled, in template order. A /M entry takes all it can, leaving one
// item for each later /A entry.
LONG FillPositional(const std::vector<TemplateEntry>& entries,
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
    const TemplateEntry& entry = entries[open[k]];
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
  if (next == items.size()) return 0;
  NoteLeftOver(entries, items, next);
  return ERROR_TOO_MANY_ARGS;
}

LONG MatchItems(const std::vector<TemplateEntry>& entries,
                const std::vector<ArgumentItem>& items,
                std::vector<Given>& given) {
  std::vector<Value> positional;
  positional.reserve(items.size());
  struct WipedValues {
    std::vector<Value>& values;
    ~WipedValues() {
      for (Value& value : values) WipeSecret(value.text);
    }
  } wiped{positional};
  for (size_t i = 0; i < items.size(); ++i) {
    const ArgumentItem& item = items[i];
    size_t equals = item.quoted ? item.text.npos : item.text.find('=');
    int e = item.quoted
                ? -1
                : FindKeyword(entries,
                              std::string_view(item.text).substr(0, equals));
    if (e < 0) {
      positional.push_back({item.text, item.source, 0, item.quoted});
      continue;
    }
    const TemplateEntry& entry = entries[e];
    Given& slot = given[e];
    std::string_view keyword =
        KeywordSpelling(entry, std::string_view(item.text).substr(0, equals));
    if (slot.given && !entry.multiple) {
      Note(ArgGivenTwice, e, keyword);
      return ERROR_TOO_MANY_ARGS;
    }
    slot.given = true;
    slot.keyword = keyword;
    if (entry.isSwitch) {
      if (equals == item.text.npos) continue;
      Note(ArgSwitchWithValue, e, keyword,
           std::string_view(item.text).substr(equals + 1));
      return ERROR_TOO_MANY_ARGS;
    }
    Value value;
    if (equals != item.text.npos) {
      value = {item.text.substr(equals + 1), item.source, equals + 1};
    } else if (i + 1 < items.size()) {
      ++i;
      value = {items[i].text, items[i].source, 0};
    } else {
      Note(ArgNoValue, e, keyword);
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

LONG CheckValues(const std::vector<TemplateEntry>& entries,
                 const std::vector<Given>& given) {
  for (size_t e = 0; e < entries.size(); ++e) {
    if (entries[e].required && !given[e].given) {
      Note(ArgMissing, e, entries[e].names.front());
      for (size_t m = e; m < entries.size(); ++m) {
        if (entries[m].required && !given[m].given)
          pendingFault.missing.emplace_back(entries[m].names.front());
      }
      return ERROR_REQUIRED_ARG_MISSING;
    }
    LONG number = 0;
    for (const Value& value : given[e].values) {
      if (!entries[e].number || ParseNumber(value.text, number)) continue;
      std::string_view keyword = given[e].keyword.empty()
                                     ? entries[e].names.front()
                                     : given[e].keyword;
      Note(LooksLikeNumber(value.text) ? ArgNumberTooLarge : ArgNotNumber, e,
           keyword, value.text);
      return ERROR_BAD_NUMBER;
    }
  }
  return 0;
}

IPTR Store(RDArgs& args, const TemplateEntry& entry, const Value& value) {
  if (entry.number) {
    LONG number = 0;
    ParseNumber(value.text, number);
    args.numbers.push_back(number);
    args.numberTexts.push_back(value.text);
    return reinterpret_cast<IPTR>(&args.numbers.back());
  }
  args.texts.push_back(value);
  return reinterpret_cast<IPTR>(args.texts.back().text.c_str());
}

RDArgs* Fill(const std::vector<TemplateEntry>& entries,
             const std::vector<Given>& given, IPTR* array) {
  RDArgs* args = new RDArgs;
  for (size_t e = 0; e < entries.size(); ++e) {
    const TemplateEntry& entry = entries[e];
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

RDArgs* Refuse(LONG code) {
  lastError = code;
  WipeSecret(lastFault.item);
  lastFault = std::move(pendingFault);
  pendingFault = ArgFault{};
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
    case ERROR_BREAK:
      return "***Break";
    default:
      return nullptr;
  }
}

// ReadArgs, with `extra` (when not null) as one more item behind the line.
RDArgs* Parse(const char* argTemplate, IPTR* array, RDArgs* rdargs,
              const std::string* extra) {
  std::vector<TemplateEntry> entries;
  if (argTemplate == nullptr || array == nullptr || rdargs != nullptr ||
      !ParseTemplate(argTemplate, entries)) {
    return Refuse(ERROR_BAD_TEMPLATE);
  }
  std::vector<ArgumentItem> items;
  WipedItems wipedItems{items};
  std::vector<Argument> arguments = SourceArguments();
  items.reserve(arguments.size() + 1);
  for (size_t i = 0; i < arguments.size(); ++i) {
    items.push_back({std::string(arguments[i].bytes, arguments[i].length), i});
  }
  if (items.size() == 1 && items[0].text == "?") {
    // The typed line is asked for once; its refusal stands.
    if (extra != nullptr) return nullptr;
    std::printf("%s: ", argTemplate);
    std::fflush(stdout);
    if (LONG error = ReadTypedLine(items)) return Refuse(error);
  }
  if (extra != nullptr) items.push_back({*extra});
  std::vector<Given> given(entries.size());
  LONG error = MatchItems(entries, items, given);
  if (error == 0) error = CheckValues(entries, given);
  RDArgs* args = error == 0 ? Fill(entries, given, array) : nullptr;
  for (Given& slot : given) {
    for (Value& value : slot.values) WipeSecret(value.text);
  }
  ScrubStack();
  if (args == nullptr) return Refuse(error);
  LiveArgs().push_back(args);
  lastError = 0;
  return args;
}

}  // namespace

RDArgs* ReadArgs(const char* argTemplate, IPTR* array, RDArgs* rdargs) {
  return Parse(argTemplate, array, rdargs, nullptr);
}

RDArgs* ReadArgsWithItem(const char* argTemplate, IPTR* array,
                         const std::string& extra) {
  return Parse(argTemplate, array, nullptr, &extra);
}

void FreeArgs(RDArgs* rdargs) {
  if (rdargs == nullptr) return;
  std::vector<RDArgs*>& live = LiveArgs();
  live.erase(std::remove(live.begin(), live.end(), rdargs), live.end());
  delete rdargs;
}

LONG IoErr() { return lastError; }

const ArgFault& LastArgFault() {
  static const ArgFault taken;
  return lastError == 0 ? taken : lastFault;
}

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

const char* NumberText(const LONG* number) {
  for (RDArgs* args : LiveArgs()) {
    for (size_t n = 0; n < args->numbers.size(); ++n) {
      if (&args->numbers[n] == number) return args->numberTexts[n].c_str();
    }
  }
  return nullptr;
}

bool ArgumentGiven(const char* text) {
  std::string_view wanted = text != nullptr ? text : "";
  for (const Argument& argument : SourceArguments()) {
    if (std::string_view(argument.bytes, argument.length) == wanted)
      return true;
  }
  return false;
}
