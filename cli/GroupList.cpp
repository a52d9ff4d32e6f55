#include "cli/GroupList.h"

#include <algorithm>
#include <unordered_set>

#include "log/ServerText.h"
#include "nntp/Wildmat.h"

namespace {

constexpr std::string_view PatternCharacters = "*?[\\!,";

bool HoldsBlankOrControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
  });
}

// The terminal's line for `problem` in `text`; control bytes show as '?'.
Outcome Refusal(std::string_view problem, std::string_view text) {
  return {"NEWSGROUP: " + std::string(problem) + " in \"" +
          ShownServerText(text) + "\""};
}

std::string Written(const GroupItem& item) {
  return (item.negated ? "!" : "") + item.text;
}

bool ItemMatches(const GroupItem& item, std::string_view name) {
  return item.plain ? item.text == name : PatternMatches(item.text, name);
}

}  // namespace

bool GroupList::IsSingleName(std::string_view text) {
  return !text.empty() &&
         text.find_first_of(PatternCharacters) == std::string_view::npos;
}

Outcome GroupList::Read(std::string_view text) {
  items.clear();
  for (const WildmatItem& read : WildmatItems(text)) {
    GroupItem item{std::string(read.pattern), read.negated,
                   read.pattern.find_first_of(PatternCharacters) ==
                       std::string_view::npos};
    if (item.text.empty()) return Refusal("empty item", text);
    if (HoldsBlankOrControl(Written(item))) {
      return Refusal("blank or control byte", Written(item));
    }
    if (const char* problem = PatternProblem(item.text)) {
      return Refusal(problem, Written(item));
    }
    items.push_back(std::move(item));
  }
  if (std::all_of(items.begin(), items.end(),
                  [](const GroupItem& item) { return item.negated; })) {
    return Refusal("only negations", text);
  }
  return {};
}

bool GroupList::NeedsGroupList() const {
  return std::any_of(items.begin(), items.end(), [](const GroupItem& item) {
    return !item.negated && !item.plain;
  });
}

std::string GroupList::Wildmat() const {
  std::string wildmat;
  for (const GroupItem& item : items) {
    if (!wildmat.empty()) wildmat += ',';
    wildmat += Written(item);
  }
  return wildmat;
}

bool GroupList::Picks(std::string_view name) const {
  for (auto item = items.rbegin(); item != items.rend(); ++item) {
    if (ItemMatches(*item, name)) return !item->negated;
  }
  return false;
}

GroupChoice GroupList::Choose(
    const std::vector<std::string>& serverNames) const {
  // The server's groups the list picks, in name order: a pattern takes its
  // matches from these.
  std::vector<std::string> known;
  for (const std::string& name : serverNames) {
    if (Picks(name)) known.push_back(name);
  }
  std::sort(known.begin(), known.end());
  known.erase(std::unique(known.begin(), known.end()), known.end());

  GroupChoice choice;
  std::unordered_set<std::string> taken;
  auto take = [&](const std::string& name) {
    if (taken.insert(name).second) choice.groups.push_back(name);
  };
  for (const GroupItem& item : items) {
    if (item.negated) continue;
    if (item.plain) {
      if (Picks(item.text)) take(item.text);
      continue;
    }
    bool matched = false;
    for (const std::string& name : known) {
      if (!PatternMatches(item.text, name)) continue;
      matched = true;
      take(name);
    }
    if (!matched) choice.unmatched.push_back(item.text);
  }
  return choice;
}
