#include "output/PendingOutput.h"

#include <algorithm>
#include <cerrno>
#include <random>

namespace {

constexpr size_t TokenLength = 8;
constexpr std::string_view TokenLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string NewToken() {
  std::random_device source;
  std::uniform_int_distribution<size_t> pick(0, TokenLetters.size() - 1);
  std::string token;
  for (size_t i = 0; i < TokenLength; ++i) token += TokenLetters[pick(source)];
  return token;
}

bool IsAbsolute(const std::string& path) { return path.starts_with('/'); }

}  // namespace

Outcome PendingOutput::Begin(StateFile* state, const std::string& outputPath,
                             bool append, unsigned waitSeconds) {
  path = outputPath;
  const bool recorded = state != nullptr && append;
  // A pipe or a device has no length to keep, and is not opened here.
  FileFacts present;
  if (FactsOf(path, present).Ok() && !present.regular) return {};
  FileResult locked = lock.LockOutput(path, waitSeconds);
  if (locked.error == LockTimedOut) {
    return {"cannot lock output file " + path + " within " +
            std::to_string(waitSeconds) + " s: another run writes it"};
  }
  if (locked.Ok()) locked = lock.Facts(facts);
  if (locked.Ok()) resolved = ResolvedPath(path);
  if (locked.Ok() && resolved.empty()) locked = {ENOENT};
  if (!locked.Ok()) {
    // Without a state to keep in step, or for a file that cannot be made
    // there, the open of the output says why.
    bool openSays = !recorded || locked.error == ENOENT;
    if (openSays && locked.error != EINTR) return {};
    return {"cannot read output file " + path + ": " + locked.Text()};
  }
  Outcome read = record.Read(resolved, facts.device, facts.inode);
  if (!append) {
    // A record this run cannot read is not its own: it stays as it is.
    return read.Ok() ? Rewrite(state) : Outcome{};
  }
  if (!read.Ok()) return read;
  // No other run writes the file now: a temporary file beside the record
  // is what a save killed half-way left.
  RemoveTemporariesBeside(record.Path());
  return state == nullptr ? AppendUnrecorded() : AppendRecorded(*state);
}

Outcome PendingOutput::Rewrite(StateFile* state) {
  if (state != nullptr) Settle(*state);
  if (!record.Exists()) return {};
  return record.Remove();
}

Outcome PendingOutput::AppendUnrecorded() {
  if (!record.Present() || !record.done) return {};
  Outcome cut = CutTo(*record.done);
  if (!cut.Ok()) return cut;
  // What this run appends counts as done for any later run.
  record.done.reset();
  return record.Save();
}

Outcome PendingOutput::AppendRecorded(StateFile& state) {
  const StateLine* line = state.FindPending(resolved);
  if (line == nullptr) line = state.FindPending(path);
  std::optional<uint64_t> cutTo = record.done;
  std::string oldToken;
  if (line != nullptr && line->identity) oldToken = line->identity->token;
  if (!record.Present() && line != nullptr && !line->identity &&
      IsAbsolute(line->path)) {
    cutTo = line->length;
  }
  if (cutTo) {
    Outcome cut = CutTo(*cutTo);
    if (!cut.Ok()) return cut;
  }
  Settle(state);
  token = NewToken();
  Outcome recorded = state.SetPending(
      resolved, facts.size, OutputIdentity{facts.device, facts.inode, token});
  if (recorded.Ok()) recorded = state.Save();
  if (!recorded.Ok()) return recorded;
  // The marks of the run before are in the state now.
  std::erase_if(record.commits, [&](const OutputRecord::Commit& commit) {
    return commit.token == oldToken;
  });
  record.done = facts.size;
  return record.Save();
}

Outcome PendingOutput::CutTo(uint64_t length) {
  if (facts.size <= length) {
    // None of a dead run's bytes are in a file as short as that.
    return {};
  }
  File file;
  FileResult result = file.OpenForWriting(resolved, false);
  if (result.Ok()) result = file.Truncate(length);
  if (result.Ok()) result = file.Sync();
  if (result.Ok()) result = file.Close();
  if (!result.Ok()) {
    return {"cannot cut output file " + path + " back to " +
            std::to_string(length) + " bytes: " + result.Text()};
  }
  facts.size = length;
  return {};
}

void PendingOutput::Settle(StateFile& state) const {
  for (const std::string& name : {resolved, path}) {
    const StateLine* line = state.FindPending(name);
    if (line == nullptr) continue;
    // A line of the older form names the file as typed: the same file
    // when it is absolute or the same text here.
    bool same = !line->identity || (line->identity->device == facts.device &&
                                    line->identity->inode == facts.inode);
    if (same || name == resolved) state.ClearPending(name);
  }
}

Outcome PendingOutput::Finish(StateFile& state,
                              const std::vector<StateLine>& marks,
                              uint64_t keptLength) {
  if (!lock.IsOpen()) {
    // A pipe or a device: no length to keep, only the marks.
    Outcome set = state.SetMarks(marks);
    return set.Ok() ? state.Save() : set;
  }
  record.done = keptLength;
  for (const StateLine& mark : marks) record.commits.push_back({token, mark});
  Outcome saved = record.Save();
  if (saved.Ok()) saved = state.SetMarks(marks);
  if (!saved.Ok()) return saved;
  state.ClearPending(resolved);
  saved = state.Save();
  if (!saved.Ok() || marks.empty()) return saved;
  std::erase_if(record.commits, [&](const OutputRecord::Commit& commit) {
    return commit.token == token;
  });
  return record.Save();
}

Outcome PendingOutput::Continue(StateFile& state, uint64_t length) {
  // A pipe or a device keeps no length.
  if (!lock.IsOpen()) return {};
  token = NewToken();
  Outcome recorded = state.SetPending(
      resolved, length, OutputIdentity{facts.device, facts.inode, token});
  if (recorded.Ok()) recorded = state.Save();
  if (!recorded.Ok()) return recorded;
  record.done = length;
  return record.Save();
}

void AdoptCommitted(StateFile& state) {
  for (const StateLine& line : state.PendingLines()) {
    if (!line.identity) continue;
    OutputRecord record;
    if (!record.Read(line.path, line.identity->device, line.identity->inode)
             .Ok()) {
      continue;
    }
    std::vector<StateLine> marks;
    for (const OutputRecord::Commit& commit : record.commits) {
      if (commit.token == line.identity->token) marks.push_back(commit.mark);
    }
    // A mark the state cannot hold was never recorded by a run of it.
    state.SetMarks(marks);
  }
}
