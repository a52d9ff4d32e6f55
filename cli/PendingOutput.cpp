#include "cli/PendingOutput.h"

#include <cerrno>
#include <cstdint>
#include <optional>

#include "platform/File.h"

namespace {

// The length of the file at `path`; a missing file is 0 bytes long.
FileResult LengthOf(const std::string& path, uint64_t& length) {
  length = 0;
  File file;
  FileResult result = file.OpenForReading(path);
  if (result.error == ENOENT) return {};
  if (result.Ok()) result = file.Size(length);
  return result;
}

FileResult CutBack(const std::string& path, uint64_t length) {
  File file;
  FileResult result = file.OpenForWriting(path, false);
  if (result.Ok()) result = file.Truncate(length);
  if (result.Ok()) result = file.Sync();
  if (result.Ok()) result = file.Close();
  return result;
}

}  // namespace

Outcome BeginAppending(StateFile& state, const std::string& outputPath) {
  uint64_t length = 0;
  FileResult measured = LengthOf(outputPath, length);
  if (!measured.Ok()) {
    return {"cannot read output file " + outputPath + ": " + measured.Text()};
  }
  std::optional<uint64_t> before = state.Pending(outputPath);
  if (before && length > *before) {
    FileResult cut = CutBack(outputPath, *before);
    if (!cut.Ok()) {
      return {"cannot cut output file " + outputPath + " back to " +
              std::to_string(*before) + " bytes: " + cut.Text()};
    }
    length = *before;
  }
  Outcome recorded = state.SetPending(outputPath, length);
  if (!recorded.Ok()) return recorded;
  return state.Save();
}

Outcome FinishAppending(StateFile& state, const std::string& outputPath) {
  state.ClearPending(outputPath);
  return state.Save();
}
