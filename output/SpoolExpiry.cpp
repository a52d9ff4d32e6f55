#include "output/SpoolExpiry.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "nntp/LineFields.h"
#include "output/ActiveFile.h"
#include "output/OverviewFile.h"
#include "platform/File.h"

namespace {

constexpr int64_t SecondsPerDay = 86400;
constexpr std::string_view OverviewName = ".overview";

// One group's directory and what expiry does to it.
struct GroupPlan {
  std::string name;
  std::string directory;
  std::vector<uint64_t> numbers;  // its article files, lowest first
  std::vector<uint64_t> expired;  // those to remove
  OverviewFile overview;          // as it is to be written
  bool overviewChanged = false;
};

// The group a directory below ROOT/news stands for, or an empty name when
// it stands for none the spool could have made.
std::string GroupNameOf(const SpoolLayout& layout, const std::string& directory,
                        const std::string& name) {
  std::string path;
  if (name.find(' ') != std::string::npos ||
      !layout.GroupDirectory(name, path) || path != directory) {
    return {};
  }
  return name;
}

// Adds the groups in `directory` and below it to `plans`, with their
// article files and those of them older than `cutoff`.
Outcome FindGroups(const SpoolLayout& layout, const std::string& directory,
                   const std::string& group, const ActiveFile& active,
                   int64_t cutoff, std::vector<GroupPlan>& plans) {
  std::vector<std::string> names;
  FileResult listed = ListDirectory(directory, names);
  if (!listed.Ok()) {
    return {"cannot read directory " + directory + ": " + listed.Text()};
  }
  std::sort(names.begin(), names.end());
  GroupPlan plan;
  plan.name = GroupNameOf(layout, directory, group);
  plan.directory = directory;
  bool isGroup = active.Find(plan.name).has_value();
  // Each article file's number and time, to be sorted by number.
  std::vector<std::pair<uint64_t, int64_t>> files;
  for (const std::string& name : names) {
    std::string path = directory + '/' + name;
    EntryFacts facts;
    if (name == OverviewName) isGroup = true;
    if (name.starts_with('.') || !LookAtEntry(path, facts).Ok()) continue;
    if (facts.directory) {
      Outcome found =
          FindGroups(layout, path, group.empty() ? name : group + '.' + name,
                     active, cutoff, plans);
      if (!found.Ok()) return found;
    } else if (uint64_t number = 0; facts.regular && IsArticleFileName(name) &&
                                    ReadDecimal(name, number)) {
      files.emplace_back(number, facts.modified);
      isGroup = true;
    }
  }
  if (plan.name.empty() || !isGroup) return {};
  std::sort(files.begin(), files.end());
  for (size_t at = 0; at < files.size(); ++at) {
    plan.numbers.push_back(files[at].first);
    // The newest article, the last in number order, is never a candidate.
    if (at + 1 < files.size() && files[at].second < cutoff) {
      plan.expired.push_back(files[at].first);
    }
  }
  plans.push_back(std::move(plan));
  return {};
}

// Reads the group's overview and drops from it the lines of expired and
// missing files, and moves the group's range in `active` to the files kept.
Outcome PlanGroup(GroupPlan& plan, ActiveFile& active, bool& activeChanged,
                  ExpiryCounts& counts) {
  Outcome read =
      plan.overview.Read(plan.directory + '/' + std::string(OverviewName));
  if (!read.Ok()) return read;
  size_t before = plan.overview.Numbers().size();
  for (uint64_t number : plan.expired) plan.overview.Remove(number);
  counts.droppedLines += plan.overview.DropMissing(plan.directory);
  plan.overviewChanged = plan.overview.Numbers().size() != before;
  if (plan.numbers.size() == plan.expired.size()) return {};
  std::optional<ActiveRange> old = active.Find(plan.name);
  ActiveRange range;
  // Expired numbers need not be the lowest: an old article may sit between
  // newer ones.
  for (uint64_t number : plan.numbers) {
    if (!std::binary_search(plan.expired.begin(), plan.expired.end(), number)) {
      range.low = number;
      break;
    }
  }
  range.high = std::max(plan.numbers.back(), old ? old->high : 0);
  if (old && *old == range) return {};
  active.Set(plan.name, range);
  activeChanged = true;
  return {};
}

Outcome RemoveExpired(const std::vector<GroupPlan>& plans, size_t stopAfter,
                      ExpiryCounts& counts) {
  for (const GroupPlan& plan : plans) {
    for (uint64_t number : plan.expired) {
      if (counts.removed == stopAfter) return {};
      std::string path = plan.directory + '/' + std::to_string(number);
      FileResult removed = RemoveFile(path);
      if (!removed.Ok() && removed.error != ENOENT) {
        return {"cannot remove " + path + ": " + removed.Text()};
      }
      ++counts.removed;
    }
  }
  return {};
}

}  // namespace

Outcome ExpireSpool(const SpoolLayout& layout, unsigned days, int64_t now,
                    ExpiryCounts& counts, size_t stopAfter) {
  counts = {};
  ActiveFile active;
  Outcome outcome = active.Read(layout.ActivePath());
  if (!outcome.Ok()) return outcome;
  // days 0 gives a cutoff before any file's time.
  int64_t cutoff = days == 0 ? std::numeric_limits<int64_t>::min()
                             : now - static_cast<int64_t>(days) * SecondsPerDay;
  std::vector<GroupPlan> plans;
  EntryFacts news;
  if (LookAtEntry(layout.NewsDirectory(), news).Ok() && news.directory) {
    outcome =
        FindGroups(layout, layout.NewsDirectory(), "", active, cutoff, plans);
  }
  bool activeChanged = false;
  // Every file is read before any is written, so a file that cannot be
  // read stops the expiry with the spool as it was.
  for (GroupPlan& plan : plans) {
    if (outcome.Ok()) outcome = PlanGroup(plan, active, activeChanged, counts);
  }
  for (const GroupPlan& plan : plans) {
    if (outcome.Ok() && plan.overviewChanged) outcome = plan.overview.Write();
  }
  if (outcome.Ok() && activeChanged) outcome = active.Write();
  if (!outcome.Ok()) return outcome;
  counts.groups = plans.size();
  return RemoveExpired(plans, stopAfter, counts);
}
