#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The fields of an article that a news overview ("NOV") line carries, read
// from the article as its spool file holds it (LF line ends, dot-stuffing
// undone: output/PlainForm). A plain value.
struct OverviewFields {
  std::string subject;
  std::string from;
  std::string date;
  std::string messageId;
  std::string references;
  std::string xref;      // the value alone, without "Xref: "
  bool hasXref = false;  // an empty Xref field counts as one
  uint64_t bytes = 0;    // the size of the spool file
  uint64_t lines = 0;    // the lines of the body
};

// The overview fields of `storedText`. A field's name is matched without
// regard to case, the first field of a name counts, and its value starts
// after the colon and the blanks behind it. A folded field is unfolded
// (its line ends removed, the blanks that began each further line kept),
// and every TAB, CR or LF left in a value becomes a space, so no value can
// break the line apart. `bytes` is the size of `storedText` itself, LF line
// ends and all, which is what a reader of the spool finds on the disk;
// `lines` counts the lines after the empty line that ends the header (a
// last line without its LF counts too; no empty line: no body, 0).
OverviewFields ReadOverviewFields(std::string_view storedText);

// One overview line without its LF: `number`, Subject, From, Date,
// Message-ID, References, the byte count, the line count, and "Xref: "
// with its value, separated by TABs. The Xref field is left out, with the
// TAB before it, when the article has none.
std::string OverviewLine(uint64_t number, const OverviewFields& fields);

// One place an article holds, from its Xref field: the group and its
// number there.
struct XrefPlace {
  std::string group;
  uint64_t number = 0;

  bool operator==(const XrefPlace&) const = default;
};

// The places an Xref value names ("news.example.com comp.a:12 comp.b:7"):
// the first word is the server's name and is skipped, every further word
// is "group:number". A word without a colon, with an empty group, or whose
// number is not a decimal from 1 up that fits 64 bits is skipped, so what
// comes back is only what can be trusted; the group names are not checked
// as paths here.
std::vector<XrefPlace> ParseXref(std::string_view xrefValue);

// The overview.fmt file of a spool: the fields of OverviewLine after the
// number, one a line, as servers answer LIST OVERVIEW.FMT in the form older
// readers know ("Bytes:", "Lines:"; the Xref field with its name, "full").
constexpr std::string_view OverviewFormatText =
    "Subject:\nFrom:\nDate:\nMessage-ID:\nReferences:\nBytes:\nLines:\n"
    "Xref:full\n";
