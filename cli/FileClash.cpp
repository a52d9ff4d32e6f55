#include "cli/FileClash.h"

#include <utility>
#include <vector>

#include "cli/ArgumentTemplate.h"
#include "cli/RunSettings.h"
#include "output/ArticleOutput.h"
#include "platform/File.h"
#include "platform/ProgDir.h"

namespace {

struct Named {
  const char* keyword;
  std::string path;
};

bool SameFile(const std::string& one, const std::string& other) {
  FileFacts first;
  FileFacts second;
  if (FactsOf(one, first).Ok() && FactsOf(other, second).Ok()) {
    return first.device == second.device && first.inode == second.inode;
  }
  std::string resolved = ResolvedPath(one);
  return !resolved.empty() && resolved == ResolvedPath(other);
}

}  // namespace

FileClash FindFileClash(const IPTR* args, const std::string& logPath) {
  std::vector<Named> files;
  const char* output = TextOf(args, OutputFileSlot);
  if (output != nullptr && output != StandardOutputPath) {
    files.push_back({"OUTPUTFILE", output});
  }
  if (const char* state = TextOf(args, StateSlot)) {
    files.push_back({"STATE", state});
  }
  if (!logPath.empty()) {
    files.push_back(
        {args[LogSlot] != 0 ? "LOG" : "the log", ProgDirPath(logPath)});
  }
  for (size_t i = 0; i < files.size(); ++i) {
    for (size_t j = i + 1; j < files.size(); ++j) {
      if (!SameFile(files[i].path, files[j].path)) continue;
      FileClash clash;
      clash.found = true;
      clash.logInvolved = j == files.size() - 1 && !logPath.empty();
      clash.text = std::string(files[j].keyword) + " and " + files[i].keyword +
                   " name the same file " + files[i].path;
      return clash;
    }
  }
  return {};
}
