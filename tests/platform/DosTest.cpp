#include "platform/Dos.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/TestHooks.h"
#include "tests/platform/FedStandardInput.h"

namespace {

constexpr const char* ProgramTemplate =
    "OUTPUTFILE/A,NEWSGROUP/A,NEWSSERVER/A,USERNAME/K,PASSWORD/K,"
    "PORTNR=PortNumber/K/N,COUNTMSG/K/N,ONLYHEADERS/S";
// One letter per slot: T text, N number, S switch, M list of texts, L list of
// numbers.
constexpr const char* ProgramKinds = "TTTTTNNS";

// ReadArgs must leave the slots of arguments not given as they were.
constexpr IPTR Untouched = 0x5a5a;

std::string Join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts)
    joined += (joined.empty() ? "" : ",") + part;
  return "[" + joined + "]";
}

std::string RenderSlot(IPTR slot, char kind) {
  if (slot == Untouched) return "-";
  if (slot == 0) return "<zero>";
  std::vector<std::string> list;
  switch (kind) {
    case 'T':
      return reinterpret_cast<const char*>(slot);
    case 'N':
      return std::to_string(*reinterpret_cast<const LONG*>(slot));
    case 'M':
    case 'L':
      for (const IPTR* item = reinterpret_cast<const IPTR*>(slot); *item != 0;
           ++item) {
        list.push_back(RenderSlot(*item, kind == 'M' ? 'T' : 'N'));
      }
      return Join(list);
    default:
      return std::to_string(slot);
  }
}

std::vector<std::string> ProcessCommandLine() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(file), {}};
  std::vector<std::string> arguments;
  for (size_t start = 0, end; start < bytes.size(); start = end + 1) {
    end = bytes.find('\0', start);
    if (end == bytes.npos) end = bytes.size();
    arguments.push_back(bytes.substr(start, end - start));
  }
  return arguments;
}

class DosTest : public testing::Test {
 protected:
  void TearDown() override {
    FreeArgs(args);
    ClearArgumentsForTest();
  }

  // Parses `line` against `argTemplate`, into slots preset to Untouched.
  RDArgs* Read(const std::vector<std::string>& line,
               const char* argTemplate = ProgramTemplate) {
    SetArgumentsForTest(line);
    return ReadAgain(argTemplate);
  }

  // Parses the line already handed over, keeping any earlier result alive.
  RDArgs* ReadAgain(const char* argTemplate = ProgramTemplate) {
    slots.fill(Untouched);
    args = ReadArgs(argTemplate, slots.data(), nullptr);
    return args;
  }

  // Runs ReadArgs on a lone "?" with `typed` waiting on standard input.
  // Returns what it printed; `unread` gets what it left of the input.
  std::string ReadTyped(const std::string& typed, std::string& unread) {
    FedStandardInput input(typed);
    std::clearerr(stdin);
    testing::internal::CaptureStdout();
    Read({"?"});
    std::string printed = testing::internal::GetCapturedStdout();
    unread = input.Rest();
    std::clearerr(stdin);
    return printed;
  }

  std::vector<std::string> Slots(std::string_view kinds = ProgramKinds) const {
    std::vector<std::string> rendered;
    for (size_t i = 0; i < kinds.size(); ++i)
      rendered.push_back(RenderSlot(slots[i], kinds[i]));
    return rendered;
  }

  // What a case expects: its slots, or, for a refused line, none touched.
  static std::vector<std::string> Expected(
      const std::vector<std::string>& slots,
      std::string_view kinds = ProgramKinds) {
    return slots.empty() ? std::vector<std::string>(kinds.size(), "-") : slots;
  }

  std::array<IPTR, 16> slots{};
  RDArgs* args = nullptr;
};

struct Case {
  const char* name;
  std::vector<std::string> line;
  LONG error;                      // 0 when the line is accepted
  std::vector<std::string> slots;  // empty for a refused line
};

TEST_F(DosTest, ReadArgsFillsSlotsOfProgramTemplate) {
  const Case cases[] = {
      {"positional",
       {"out", "grp", "srv"},
       0,
       {"out", "grp", "srv", "-", "-", "-", "-", "-"}},
      {"keyword=value in any order",
       {"NEWSSERVER=srv", "NEWSGROUP=grp", "OUTPUTFILE=out"},
       0,
       {"out", "grp", "srv", "-", "-", "-", "-", "-"}},
      {"keyword then value",
       {"OUTPUTFILE", "out", "NEWSGROUP", "grp", "NEWSSERVER", "srv"},
       0,
       {"out", "grp", "srv", "-", "-", "-", "-", "-"}},
      {"keywords in any case",
       {"newsServer=srv", "Newsgroup", "grp", "out", "username=bob", "countmsg",
        "7"},
       0,
       {"out", "grp", "srv", "bob", "-", "-", "7", "-"}},
      {"positional items fill what keywords left",
       {"NEWSGROUP=grp", "out", "srv"},
       0,
       {"out", "grp", "srv", "-", "-", "-", "-", "-"}},
      {"every argument",
       {"out", "grp", "srv", "USERNAME=bob", "PASSWORD", "pw", "PORTNR=563",
        "COUNTMSG", "10", "ONLYHEADERS"},
       0,
       {"out", "grp", "srv", "bob", "pw", "563", "10", "1"}},
      {"alias",
       {"PortNumber=563", "out", "grp", "srv"},
       0,
       {"out", "grp", "srv", "-", "-", "563", "-", "-"}},
      {"alias then value",
       {"out", "grp", "srv", "portnumber", "119"},
       0,
       {"out", "grp", "srv", "-", "-", "119", "-", "-"}},
      {"switch in lower case",
       {"out", "grp", "srv", "onlyheaders"},
       0,
       {"out", "grp", "srv", "-", "-", "-", "-", "1"}},
      {"keyword= gives an empty text",
       {"out", "grp", "srv", "USERNAME="},
       0,
       {"out", "grp", "srv", "", "-", "-", "-", "-"}},
      {"value after keyword is taken as it is",
       {"out", "grp", "srv", "USERNAME", "PASSWORD"},
       0,
       {"out", "grp", "srv", "PASSWORD", "-", "-", "-", "-"}},
      {"value keeps later equals signs",
       {"out", "grp", "srv", "PASSWORD=a=b"},
       0,
       {"out", "grp", "srv", "-", "a=b", "-", "-", "-"}},
      {"equals sign in a positional item",
       {"a=b", "grp", "srv"},
       0,
       {"a=b", "grp", "srv", "-", "-", "-", "-", "-"}},
      {"question mark among others is an item",
       {"?", "grp", "srv"},
       0,
       {"?", "grp", "srv", "-", "-", "-", "-", "-"}},
      {"lowest number",
       {"out", "grp", "srv", "COUNTMSG=-2147483648"},
       0,
       {"out", "grp", "srv", "-", "-", "-", "-2147483648", "-"}},
      {"highest number with plus sign",
       {"out", "grp", "srv", "PORTNR=+2147483647"},
       0,
       {"out", "grp", "srv", "-", "-", "2147483647", "-", "-"}},
      {"plus sign",
       {"out", "grp", "srv", "PORTNR=+5"},
       0,
       {"out", "grp", "srv", "-", "-", "5", "-", "-"}},
      {"no NEWSSERVER", {"out", "grp"}, ERROR_REQUIRED_ARG_MISSING, {}},
      {"empty line", {}, ERROR_REQUIRED_ARG_MISSING, {}},
      {"keyword without value",
       {"out", "grp", "srv", "USERNAME"},
       ERROR_KEY_NEEDS_ARG,
       {}},
      {"positional keyword without value",
       {"grp", "srv", "OUTPUTFILE"},
       ERROR_KEY_NEEDS_ARG,
       {}},
      {"letters in number",
       {"out", "grp", "srv", "PORTNR=abc"},
       ERROR_BAD_NUMBER,
       {}},
      {"digits then letters",
       {"out", "grp", "srv", "PORTNR", "12a"},
       ERROR_BAD_NUMBER,
       {}},
      {"number too big",
       {"out", "grp", "srv", "COUNTMSG=2147483648"},
       ERROR_BAD_NUMBER,
       {}},
      {"number too small",
       {"out", "grp", "srv", "COUNTMSG=-2147483649"},
       ERROR_BAD_NUMBER,
       {}},
      {"sign alone", {"out", "grp", "srv", "PORTNR=-"}, ERROR_BAD_NUMBER, {}},
      {"empty number", {"out", "grp", "srv", "PORTNR="}, ERROR_BAD_NUMBER, {}},
      {"blank in number",
       {"out", "grp", "srv", "PORTNR= 5"},
       ERROR_BAD_NUMBER,
       {}},
      {"too many positional items",
       {"out", "grp", "srv", "more"},
       ERROR_TOO_MANY_ARGS,
       {}},
      {"keyword took a positional entry",
       {"NEWSGROUP=grp", "out", "srv", "more"},
       ERROR_TOO_MANY_ARGS,
       {}},
      {"switch with a value",
       {"out", "grp", "srv", "ONLYHEADERS=1"},
       ERROR_TOO_MANY_ARGS,
       {}},
      {"keyword given twice",
       {"out", "grp", "srv", "PORTNR=1", "PortNumber=2"},
       ERROR_TOO_MANY_ARGS,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RDArgs* result = Read(c.line);
    EXPECT_EQ(result == nullptr, c.error != 0);
    EXPECT_EQ(IoErr(), c.error);
    EXPECT_EQ(Slots(), Expected(c.slots));
    FreeArgs(args);
    args = nullptr;
  }
}

struct TemplateCase {
  const char* name;
  const char* argTemplate;
  const char* kinds;
  std::vector<std::string> line;
  LONG error;
  std::vector<std::string> slots;
};

TEST_F(DosTest, ReadArgsFollowsTemplateNotation) {
  const TemplateCase cases[] = {
      {"later entries of the program",
       "OUTPUTFILE/A,NEWSGROUP/A,NEWSSERVER/A,USERNAME/K,"
       "PASSWORD/K,PORTNR=PortNumber/K/N,COUNTMSG/K/N,ONLYHEADERS/S,TLS/"
       "S,CAFILE/K,"
       "TIMEOUT/K/N,PIPELINE/K/N",
       "TTTTTNNSSTNN",
       {"out", "grp", "srv", "TLS", "CAFILE=/etc/ca.pem", "timeout", "30"},
       0,
       {"out", "grp", "srv", "-", "-", "-", "-", "-", "1", "/etc/ca.pem", "30",
        "-"}},
      {"modifiers in lower case",
       "name/a/k,count/k/n",
       "TN",
       {"NAME=x", "count=3"},
       0,
       {"x", "3"}},
      {"multiple leaves the last item to a later /A",
       "FROM/M,TO/A",
       "MT",
       {"a", "b", "c"},
       0,
       {"[a,b]", "c"}},
      {"multiple left empty", "FROM/M,TO/A", "MT", {"c"}, 0, {"-", "c"}},
      {"required multiple left empty",
       "FROM/M/A,TO/A",
       "MT",
       {"c"},
       ERROR_REQUIRED_ARG_MISSING,
       {}},
      {"multiple around a switch",
       "FILES/M,ALL/S",
       "MS",
       {"x", "ALL", "y"},
       0,
       {"[x,y]", "1"}},
      {"multiple by keyword and position",
       "FILES/M",
       "M",
       {"a", "FILES=b", "c"},
       0,
       {"[b,a,c]"}},
      {"keyword-only multiple",
       "TAG/K/M,REST/A",
       "MT",
       {"TAG=a", "TAG", "b", "c"},
       0,
       {"[a,b]", "c"}},
      {"multiple numbers", "N/M/N", "L", {"1", "-2"}, 0, {"[1,-2]"}},
      {"multiple with a bad number",
       "N/M/N",
       "L",
       {"1", "x"},
       ERROR_BAD_NUMBER,
       {}},
      {"rest of line by position skips keywords",
       "NAME,CMD/F",
       "TT",
       {"a", "b", "NAME=c", "d"},
       0,
       {"c", "a b d"}},
      {"rest of line joins items",
       "NAME,CMD/F",
       "TT",
       {"a", "b", "c", "d"},
       0,
       {"a", "b c d"}},
      {"rest of line after its keyword",
       "NAME/K,CMD/K/F",
       "TT",
       {"CMD=run", "NAME", "x"},
       0,
       {"-", "run NAME x"}},
      {"empty template", "", "", {}, ERROR_BAD_TEMPLATE, {}},
      {"empty entry", "A,", "", {}, ERROR_BAD_TEMPLATE, {}},
      {"unknown modifier", "A/X", "", {}, ERROR_BAD_TEMPLATE, {}},
      {"slash alone", "A/", "", {}, ERROR_BAD_TEMPLATE, {}},
      {"two letters after a slash", "A/KN", "", {}, ERROR_BAD_TEMPLATE, {}},
      {"slash at the end", "A/K/", "", {}, ERROR_BAD_TEMPLATE, {}},
      {"empty alias", "A=/K", "", {}, ERROR_BAD_TEMPLATE, {}},
      {"blank in a keyword", "A B", "", {}, ERROR_BAD_TEMPLATE, {}},
      {"keyword twice", "NAME,name/K", "", {}, ERROR_BAD_TEMPLATE, {}},
      {"numeric switch", "A/S/N", "", {}, ERROR_BAD_TEMPLATE, {}},
      {"required switch", "A/S/A", "", {}, ERROR_BAD_TEMPLATE, {}},
      {"multiple rest of line", "A/F/M", "", {}, ERROR_BAD_TEMPLATE, {}},
      {"two multiples", "A/M,B/M", "", {}, ERROR_BAD_TEMPLATE, {}},
  };
  for (const TemplateCase& c : cases) {
    SCOPED_TRACE(c.name);
    RDArgs* result = Read(c.line, c.argTemplate);
    EXPECT_EQ(result == nullptr, c.error != 0);
    EXPECT_EQ(IoErr(), c.error);
    EXPECT_EQ(Slots(c.kinds), Expected(c.slots, c.kinds));
    FreeArgs(args);
    args = nullptr;
  }
}

// What a refused line stumbled on, as one text: kind, entry, keyword, value,
// item, the closest entry with its keyword, and the missing keywords.
std::string Rendered(const ArgFault& fault) {
  constexpr const char* Kinds[] = {
      "none",        "missing",     "no value",     "not number",
      "too large",   "twice",       "switch value", "unknown keyword",
      "not keyword", "one too many"};
  return std::string(Kinds[fault.kind]) + " " + std::to_string(fault.entry) +
         " " + fault.keyword + " <" + fault.value + "> <" + fault.item + "> " +
         std::to_string(fault.closest) + " " + fault.closestKeyword + " " +
         Join(fault.missing);
}

// The item a refused line is named by, and the keyword it comes closest to.
// A wrong item or suggestion sends a user after the wrong keyword.
TEST_F(DosTest, LastArgFaultNamesTheRefusedItem) {
  const struct {
    const char* name;
    const char* argTemplate;
    std::vector<std::string> line;
    LONG error;
    const char* fault;
  } cases[] = {
      {"all required missing",
       ProgramTemplate,
       {},
       ERROR_REQUIRED_ARG_MISSING,
       "missing 0 OUTPUTFILE <> <> -1  [OUTPUTFILE,NEWSGROUP,NEWSSERVER]"},
      {"the last required missing",
       ProgramTemplate,
       {"o", "g"},
       ERROR_REQUIRED_ARG_MISSING,
       "missing 2 NEWSSERVER <> <> -1  [NEWSSERVER]"},
      {"a required entry after a list",
       "FROM/M/A,TO/A",
       {},
       ERROR_REQUIRED_ARG_MISSING,
       "missing 0 FROM <> <> -1  [FROM,TO]"},
      {"keyword as the last item",
       ProgramTemplate,
       {"o", "g", "s", "username"},
       ERROR_KEY_NEEDS_ARG,
       "no value 3 USERNAME <> <> -1  []"},
      // the keyword as the template spells the one given
      {"a number by the other name",
       ProgramTemplate,
       {"o", "g", "s", "PORTNUMBER=1x"},
       ERROR_BAD_NUMBER,
       "not number 5 PortNumber <1x> <> -1  []"},
      {"a number by position",
       "COUNT/A/N",
       {"ten"},
       ERROR_BAD_NUMBER,
       "not number 0 COUNT <ten> <> -1  []"},
      {"a list with one bad number",
       "N/M/N",
       {"1", "2x", "3"},
       ERROR_BAD_NUMBER,
       "not number 0 N <2x> <> -1  []"},
      {"a number too large",
       "COUNT/K/N",
       {"COUNT=+2147483648"},
       ERROR_BAD_NUMBER,
       "too large 0 COUNT <+2147483648> <> -1  []"},
      {"a sign alone is no number",
       "COUNT/K/N",
       {"COUNT=-"},
       ERROR_BAD_NUMBER,
       "not number 0 COUNT <-> <> -1  []"},
      {"a switch twice",
       ProgramTemplate,
       {"o", "g", "s", "ONLYHEADERS", "onlyheaders"},
       ERROR_TOO_MANY_ARGS,
       "twice 7 ONLYHEADERS <> <> -1  []"},
      {"a switch with a value",
       ProgramTemplate,
       {"o", "g", "s", "ONLYHEADERS="},
       ERROR_TOO_MANY_ARGS,
       "switch value 7 ONLYHEADERS <> <> -1  []"},
      // closeness: a third of the keyword may differ, no more
      {"a letter wrong",
       ProgramTemplate,
       {"o", "g", "s", "COUNTMSX=1"},
       ERROR_TOO_MANY_ARGS,
       "unknown keyword -1  <> <COUNTMSX=> 6 COUNTMSG []"},
      {"too many letters wrong",
       ProgramTemplate,
       {"o", "g", "s", "CUNTSX=1"},
       ERROR_TOO_MANY_ARGS,
       "unknown keyword -1  <> <CUNTSX=> -1  []"},
      {"a short beginning",
       ProgramTemplate,
       {"o", "g", "s", "PO"},
       ERROR_TOO_MANY_ARGS,
       "not keyword -1  <> <PO> -1  []"},
      {"a beginning of two entries",
       ProgramTemplate,
       {"o", "g", "s", "NEWS=x"},
       ERROR_TOO_MANY_ARGS,
       "unknown keyword -1  <> <NEWS=> -1  []"},
      {"a beginning of one entry's two names",
       ProgramTemplate,
       {"o", "g", "s", "POR=1"},
       ERROR_TOO_MANY_ARGS,
       "unknown keyword -1  <> <POR=> 5 PORTNR []"},
      {"the end of a keyword",
       ProgramTemplate,
       {"o", "g", "s", "--server=x"},
       ERROR_TOO_MANY_ARGS,
       "unknown keyword -1  <> <--server=> 2 NEWSSERVER []"},
      {"the end of two entries' keywords",
       "OUTPUTFILE/K,CAFILE/K",
       {"--file"},
       ERROR_TOO_MANY_ARGS,
       "not keyword -1  <> <--file> -1  []"},
      {"one dash and one letter",
       ProgramTemplate,
       {"o", "g", "s", "-u"},
       ERROR_TOO_MANY_ARGS,
       "not keyword -1  <> <-u> 3 USERNAME []"},
      {"three dashes",
       ProgramTemplate,
       {"o", "g", "s", "---quiet"},
       ERROR_TOO_MANY_ARGS,
       "not keyword -1  <> <---quiet> -1  []"},
      {"an equals sign first",
       ProgramTemplate,
       {"o", "g", "s", "=x"},
       ERROR_TOO_MANY_ARGS,
       "one too many -1  <> <=x> -1  []"},
      // a file named like a keyword's beginning took its place rightly
      {"a place filled by a keyword's beginning",
       ProgramTemplate,
       {"out", "g", "s", "more"},
       ERROR_TOO_MANY_ARGS,
       "one too many -1  <> <more> -1  []"},
      {"the first left over that looks like a keyword",
       ProgramTemplate,
       {"o", "g", "s", "more", "newsservr"},
       ERROR_TOO_MANY_ARGS,
       "not keyword -1  <> <newsservr> 2 NEWSSERVER []"},
      {"a keyword's form that took a place",
       ProgramTemplate,
       {"--count", "o", "g", "s"},
       ERROR_TOO_MANY_ARGS,
       "not keyword -1  <> <--count> 6 COUNTMSG []"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(c.line, c.argTemplate), nullptr);
    EXPECT_EQ(IoErr(), c.error);
    EXPECT_EQ(Rendered(LastArgFault()), c.fault);
  }
  // A line taken after a refused one leaves nothing to name.
  ASSERT_NE(Read({"o", "g", "s"}), nullptr);
  EXPECT_EQ(Rendered(LastArgFault()), "none -1  <> <> -1  []");
}

// A number is said back as it was typed, not as it was read.
TEST_F(DosTest, NumberTextIsTheNumberAsTyped) {
  ASSERT_NE(Read({"o", "g", "s", "PORTNR=+0119", "COUNTMSG", "-0"}), nullptr);
  EXPECT_STREQ(NumberText(reinterpret_cast<const LONG*>(slots[5])), "+0119");
  EXPECT_STREQ(NumberText(reinterpret_cast<const LONG*>(slots[6])), "-0");
  LONG elsewhere = 119;
  EXPECT_EQ(NumberText(&elsewhere), nullptr);
  RDArgs* first = args;
  ASSERT_NE(Read({"007", "8"}, "N/M/N"), nullptr);
  const IPTR* list = reinterpret_cast<const IPTR*>(slots[0]);
  EXPECT_STREQ(NumberText(reinterpret_cast<const LONG*>(list[0])), "007");
  EXPECT_STREQ(NumberText(reinterpret_cast<const LONG*>(list[1])), "8");
  FreeArgs(first);
}

TEST_F(DosTest, ReadArgsRefusesMissingTemplateArrayOrSuppliedResult) {
  RDArgs* supplied = Read({"out", "grp", "srv"});
  ASSERT_NE(supplied, nullptr);
  EXPECT_EQ(ReadArgs(nullptr, slots.data(), nullptr), nullptr);
  EXPECT_EQ(IoErr(), ERROR_BAD_TEMPLATE);
  EXPECT_EQ(ReadArgs(ProgramTemplate, nullptr, nullptr), nullptr);
  EXPECT_EQ(IoErr(), ERROR_BAD_TEMPLATE);
  EXPECT_EQ(ReadArgs(ProgramTemplate, slots.data(), supplied), nullptr);
  EXPECT_EQ(IoErr(), ERROR_BAD_TEMPLATE);
}

TEST_F(DosTest, PrintFaultPrintsOneLine) {
  const struct {
    LONG code;
    const char* header;
    const char* printed;
  } cases[] = {
      {ERROR_REQUIRED_ARG_MISSING, nullptr, "required argument missing\n"},
      {ERROR_KEY_NEEDS_ARG, nullptr, "value after keyword missing\n"},
      {ERROR_BAD_NUMBER, nullptr, "bad number\n"},
      {ERROR_TOO_MANY_ARGS, nullptr, "wrong number of arguments\n"},
      {ERROR_BAD_TEMPLATE, nullptr, "bad template\n"},
      {ERROR_LINE_TOO_LONG, nullptr, "argument line invalid or too long\n"},
      {ERROR_NO_FREE_STORE, nullptr, "not enough memory available\n"},
      {ERROR_BAD_NUMBER, "ngfetch", "ngfetch: bad number\n"},
      {999, nullptr, "error code 999\n"},
      {0, "ngfetch", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printed);
    testing::internal::CaptureStdout();
    LONG result = PrintFault(c.code, c.header);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_EQ(result != 0, c.code != 0);
  }
}

TEST_F(DosTest, QuestionMarkPromptsAndReadsOneLine) {
  const std::string longest =
      "out grp " + std::string(MaxArgumentLineLength - 8, 's');
  const struct {
    const char* name;
    std::string typed;
    LONG error;
    std::vector<std::string> slots;
    const char* unread;
  } cases[] = {
      {"one line",
       "out grp srv PORTNR=563\n",
       0,
       {"out", "grp", "srv", "-", "-", "563", "-", "-"},
       ""},
      {"only the first line",
       "out grp srv\nONLYHEADERS\n",
       0,
       {"out", "grp", "srv", "-", "-", "-", "-", "-"},
       "ONLYHEADERS\n"},
      {"blanks and tabs",
       "  out\tgrp   srv \r\n",
       0,
       {"out", "grp", "srv", "-", "-", "-", "-", "-"},
       ""},
      {"quotes group and are never keywords",
       "\"my file\" grp \"ONLYHEADERS\"\n",
       0,
       {"my file", "grp", "ONLYHEADERS", "-", "-", "-", "-", "-"},
       ""},
      {"quoted value after a keyword",
       "out grp srv PASSWORD=\"two words\"\n",
       0,
       {"out", "grp", "srv", "-", "two words", "-", "-", "-"},
       ""},
      {"star escapes inside quotes",
       "\"a*\"b**c*Nd*x\" grp srv\n",
       0,
       {"a\"b*c\nd*x", "grp", "srv", "-", "-", "-", "-", "-"},
       ""},
      {"unclosed quote runs to the end",
       "\"out grp srv\n",
       ERROR_REQUIRED_ARG_MISSING,
       {},
       ""},
      {"line without line feed",
       "out grp srv",
       0,
       {"out", "grp", "srv", "-", "-", "-", "-", "-"},
       ""},
      {"nothing typed", "", ERROR_REQUIRED_ARG_MISSING, {}, ""},
      {"longest line",
       longest + "\n",
       0,
       {"out", "grp", longest.substr(8), "-", "-", "-", "-", "-"},
       ""},
      {"line too long", longest + "s\nout\n", ERROR_LINE_TOO_LONG, {}, "out\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string unread;
    EXPECT_EQ(ReadTyped(c.typed, unread), std::string(ProgramTemplate) + ": ");
    EXPECT_EQ(IoErr(), c.error);
    EXPECT_EQ(Slots(), Expected(c.slots));
    EXPECT_EQ(unread, c.unread);
    FreeArgs(args);
    args = nullptr;
  }
}

// The test's list stands in for the process's argument memory, so a second
// parse of the same list shows what HideArgument overwrote.
TEST_F(DosTest, HideArgumentOverwritesTheArgumentBytes) {
  RDArgs* first =
      Read({"out", "grp", "srv", "PASSWORD=secret", "USERNAME", "bob"});
  ASSERT_NE(first, nullptr);
  const char* user = reinterpret_cast<const char*>(slots[3]);
  const char* password = reinterpret_cast<const char*>(slots[4]);
  HideArgument(password);
  HideArgument(user);
  HideArgument("bob");  // not a slot's text
  HideArgument(nullptr);
  EXPECT_STREQ(user, "bob");
  EXPECT_STREQ(password, "secret");

  ASSERT_NE(ReadAgain(), nullptr);
  EXPECT_EQ(Slots(), (std::vector<std::string>{"out", "grp", "srv", "xxx",
                                               "xxxxxx", "-", "-", "-"}));
  FreeArgs(first);
}

// Reads the process's own arguments, as captured before main, and checks them
// against what the process list shows, before and after hiding them.
TEST_F(DosTest, ReadArgsReadsAndHidesTheProcessArguments) {
  ClearArgumentsForTest();
  std::vector<std::string> shown = ProcessCommandLine();
  ASSERT_FALSE(shown.empty());
  shown.erase(shown.begin());
  ASSERT_NE(ReadAgain("ARGS/M"), nullptr);
  std::vector<std::string> read;
  const IPTR* items = reinterpret_cast<const IPTR*>(slots[0]);
  for (size_t i = 0; slots[0] != Untouched && items[i] != 0; ++i) {
    read.push_back(reinterpret_cast<const char*>(items[i]));
    HideArgument(reinterpret_cast<const char*>(items[i]));
  }
  EXPECT_EQ(read, shown);
  std::vector<std::string> hidden = ProcessCommandLine();
  hidden.erase(hidden.begin());
  ASSERT_EQ(hidden.size(), shown.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(hidden[i], std::string(shown[i].size(), 'x'));
  }
}

TEST_F(DosTest, FreeArgsIgnoresNull) { FreeArgs(nullptr); }

}  // namespace
