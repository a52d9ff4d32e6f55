#include "output/OutputRecord.h"

#include <algorithm>
#include <cerrno>

#include "platform/File.h"

namespace {

constexpr std::string_view RecordSuffix = ".ngfetch";
constexpr std::string_view HeaderComment =
    "# ngfetch output record: the bytes of the output that runs counted";
constexpr std::string_view FileWord = "file ";
constexpr std::string_view DoneWord = "done ";
constexpr std::string_view CommittedWord = "committed ";

std::string FileNumbers(uint64_t device, uint64_t inode) {
  return std::to_string(device) + ':' + std::to_string(inode);
}

}  // namespace

Outcome OutputRecord::Read(const std::string& outputPath, uint64_t fileDevice,
                           uint64_t fileInode) {
  path = outputPath + std::string(RecordSuffix);
  device = fileDevice;
  inode = fileInode;
  present = false;
  exists = false;
  done.reset();
  commits.clear();
  File file;
  FileResult opened = file.OpenForReading(path, /*noWait=*/true);
  if (opened.error == ENOENT) return {};
  exists = true;
  FileFacts facts;
  if (opened.Ok()) opened = file.Facts(facts);
  if (opened.Ok() && !facts.regular) {
    opened = {facts.directory ? EISDIR : NotRegularFile};
  }
  std::string text;
  FileResult read = opened.Ok() ? file.ReadAll(text) : opened;
  if (!read.Ok()) {
    return {"cannot read output record " + path + ": " + read.Text()};
  }
  return Parse(text);
}

Outcome OutputRecord::Parse(std::string_view text) {
  bool sameFile = false;
  size_t number = 0;
  while (!text.empty()) {
    ++number;
    size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    uint64_t length = 0;
    StateLine mark;
    std::string wrong;
    if (line.empty() || line.starts_with('#')) continue;
    if (line.starts_with(FileWord)) {
      sameFile = line.substr(FileWord.size()) == FileNumbers(device, inode);
    } else if (line.starts_with(DoneWord) &&
               ReadDecimal(line.substr(DoneWord.size()), length)) {
      done = length;
    } else if (line.starts_with(CommittedWord)) {
      std::string_view rest = line.substr(CommittedWord.size());
      size_t blank = rest.find(' ');
      std::string_view token = rest.substr(0, blank);
      if (blank != std::string_view::npos && IsWritableToken(token) &&
          ParseStateLine(rest.substr(blank + 1), mark).empty() &&
          mark.kind == StateLine::Kind::Mark) {
        commits.push_back({std::string(token), mark});
      } else {
        wrong = "expected committed TOKEN SERVER PORT GROUP NUMBER";
      }
    } else {
      wrong = "not a line of an output record";
    }
    if (!wrong.empty()) {
      done.reset();
      commits.clear();
      return {"output record " + path + ": line " + std::to_string(number) +
              ": " + wrong + ": " + QuotedForMessage(line)};
    }
  }
  if (!sameFile) {
    // The record of a file that is gone: nothing in it counts for this one.
    done.reset();
    commits.clear();
    return {};
  }
  present = true;
  return {};
}

std::string OutputRecord::Text() const {
  std::string text = std::string(HeaderComment) + '\n';
  text += std::string(FileWord) + FileNumbers(device, inode) + '\n';
  if (done) text += std::string(DoneWord) + std::to_string(*done) + '\n';
  for (const Commit& commit : commits) {
    text += std::string(CommittedWord) + commit.token + ' ' + commit.mark.text +
            '\n';
  }
  return text;
}

Outcome OutputRecord::Save() {
  FileResult result = ReplaceFile(path, Text());
  if (result.Ok()) result = SyncDirectory(DirectoryOf(path));
  if (!result.Ok()) {
    return {"cannot save output record " + path + ": " + result.Text()};
  }
  present = true;
  exists = true;
  return {};
}

Outcome OutputRecord::Remove() {
  FileResult result = RemoveFile(path);
  if (result.error == ENOENT) result = {};
  if (result.Ok()) result = SyncDirectory(DirectoryOf(path));
  if (!result.Ok()) {
    return {"cannot remove output record " + path + ": " + result.Text()};
  }
  present = false;
  exists = false;
  done.reset();
  commits.clear();
  return {};
}
