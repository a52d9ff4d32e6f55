#include "output/OverviewLine.h"

#include <algorithm>
#include <array>

#include "article/AsciiCase.h"
#include "nntp/LineFields.h"

namespace {

constexpr char Tab = '\t';
constexpr char Lf = '\n';

enum FieldSlot {
  SubjectSlot,
  FromSlot,
  DateSlot,
  MessageIdSlot,
  ReferencesSlot,
  XrefSlot,
  FieldSlotCount
};

constexpr std::array<std::string_view, FieldSlotCount> FieldNames = {
    "Subject", "From", "Date", "Message-ID", "References", "Xref"};

bool IsBlank(char c) { return c == ' ' || c == Tab; }

// The slot of a header line's field name, or FieldSlotCount.
int SlotOf(std::string_view line, size_t& valueStart) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return FieldSlotCount;
  std::string_view name = line.substr(0, colon);
  for (int slot = 0; slot < FieldSlotCount; ++slot) {
    if (SameIgnoringCase(name, FieldNames[slot])) {
      valueStart = colon + 1;
      while (valueStart < line.size() && IsBlank(line[valueStart])) {
        ++valueStart;
      }
      return slot;
    }
  }
  return FieldSlotCount;
}

void Flatten(std::string& value) {
  std::replace_if(
      value.begin(), value.end(),
      [](char c) { return c == Tab || c == '\r' || c == Lf; }, ' ');
}

uint64_t CountLines(std::string_view body) {
  auto ends = static_cast<uint64_t>(std::count(body.begin(), body.end(), Lf));
  return ends + (!body.empty() && body.back() != Lf ? 1 : 0);
}

}  // namespace

OverviewFields ReadOverviewFields(std::string_view storedText) {
  std::array<std::string, FieldSlotCount> values;
  std::array<bool, FieldSlotCount> seen{};
  OverviewFields fields;
  fields.bytes = storedText.size();
  int current = FieldSlotCount;  // the field a continuation line belongs to
  size_t at = 0;
  bool headerEnded = false;
  while (at < storedText.size()) {
    size_t end = storedText.find(Lf, at);
    size_t next = end == std::string_view::npos ? storedText.size() : end + 1;
    std::string_view line = storedText.substr(
        at, (end == std::string_view::npos ? storedText.size() : end) - at);
    at = next;
    if (line.empty()) {
      headerEnded = true;
      break;
    }
    if (IsBlank(line[0])) {
      if (current != FieldSlotCount) values[current] += line;
      continue;
    }
    size_t valueStart = 0;
    current = SlotOf(line, valueStart);
    if (current == FieldSlotCount || seen[current]) {
      current = FieldSlotCount;
      continue;
    }
    seen[current] = true;
    values[current] = line.substr(valueStart);
  }
  for (std::string& value : values) Flatten(value);
  fields.subject = std::move(values[SubjectSlot]);
  fields.from = std::move(values[FromSlot]);
  fields.date = std::move(values[DateSlot]);
  fields.messageId = std::move(values[MessageIdSlot]);
  fields.references = std::move(values[ReferencesSlot]);
  fields.xref = std::move(values[XrefSlot]);
  fields.hasXref = seen[XrefSlot];
  if (headerEnded) fields.lines = CountLines(storedText.substr(at));
  return fields;
}

std::string OverviewLine(uint64_t number, const OverviewFields& fields) {
  std::string line = std::to_string(number);
  for (const std::string* value : {&fields.subject, &fields.from, &fields.date,
                                   &fields.messageId, &fields.references}) {
    line += Tab;
    line += *value;
  }
  line += Tab;
  line += std::to_string(fields.bytes);
  line += Tab;
  line += std::to_string(fields.lines);
  if (fields.hasXref) {
    line += "\tXref: ";
    line += fields.xref;
  }
  return line;
}

std::vector<XrefPlace> ParseXref(std::string_view xrefValue) {
  std::vector<XrefPlace> places;
  std::vector<std::string_view> words = FieldsOf(xrefValue, " \t");
  // The first word names the server.
  for (size_t at = 1; at < words.size(); ++at) {
    size_t colon = words[at].rfind(':');
    if (colon == std::string_view::npos || colon == 0) continue;
    uint64_t number = 0;
    if (!ReadDecimal(words[at].substr(colon + 1), number) || number == 0) {
      continue;
    }
    places.push_back({std::string(words[at].substr(0, colon)), number});
  }
  return places;
}
