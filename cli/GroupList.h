#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "state/Outcome.h"

// NEWSGROUP read as a list: group names and wildmat patterns (nntp/Wildmat.h)
// separated by commas, each perhaps negated by a leading !. An item that
// holds none of *?[\!, is a plain name. The list decides which groups a run
// fetches and in which order, from the names the server lists.

// One item of the list, as written.
struct GroupItem {
  std::string text;  // without its !
  bool negated = false;
  bool plain = false;  // a group name, not a pattern
};

// The groups a list picks from the server's names.
struct GroupChoice {
  // In the order written; a pattern's matches in byte order of their
  // names; each group once, at its first place.
  std::vector<std::string> groups;
  // The patterns (as written, without !) that picked no group the server
  // listed, in the order written.
  std::vector<std::string> unmatched;
};

class GroupList {
 public:
  // True when `text` is one plain name and nothing else: the run of a
  // single group, which takes the text exactly as given.
  static bool IsSingleName(std::string_view text);

  // Reads `text` into the list. The outcome refuses, naming the item
  // (the whole text for the first and the last):
  //   NEWSGROUP: empty item in "a,,b"
  //   NEWSGROUP: unbalanced [ in "comp.[ab"
  //   NEWSGROUP: \ escaping nothing in "comp\"
  //   NEWSGROUP: blank or control byte in "a b" (no command carries it)
  //   NEWSGROUP: only negations in "!a.*,!b"   (it would pick nothing)
  Outcome Read(std::string_view text);

  // True when some pattern must be matched against the server's list of
  // groups; a list of plain names (negated or not) needs none.
  bool NeedsGroupList() const;

  // The wildmat for LIST ACTIVE: the whole list, plain names too, so that
  // what the server sends back is what the list picks.
  std::string Wildmat() const;

  // True when the list picks `name`: the last item that matches it (a
  // plain name matches only itself) is not negated.
  bool Picks(std::string_view name) const;

  // The groups to fetch, given the names of the server's groups (all of
  // them, or those the server matched with Wildmat(): the choice is the
  // same). A plain name is fetched even when the server does not list it;
  // its GROUP command will answer for it.
  GroupChoice Choose(const std::vector<std::string>& serverNames) const;

  std::vector<GroupItem> items;
};
