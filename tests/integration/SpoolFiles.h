#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Reading a news spool as a reader finds it, for the tests that check one:
// independently of the program's own spool code.

// The directory of `group` below a spool's news directory: its dots as
// slashes.
std::string GroupPath(std::string group);

// The fields of an overview line, parted at its TABs.
std::vector<std::string> TabFields(const std::string& line);

// The article files of a group's directory by number, and its overview
// lines by number, each cut at its TABs.
struct GroupFiles {
  std::map<std::string, std::string> articles;
  std::map<std::string, std::vector<std::string>> overview;
};
GroupFiles ReadGroup(const std::string& directory);

// The active line of `group` in the file at `path`, without its LF;
// "(none)" when it has none.
std::string ActiveLine(const std::string& path, const std::string& group);

// What tells a file that was written again from one left alone.
struct FileStamp {
  ino_t inode = 0;
  int64_t modifiedNs = 0;
  off_t size = 0;
  nlink_t links = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of every regular file below `directory` (symbolic links not
// followed), by its path below it.
std::map<std::string, FileStamp> StampsBelow(const std::string& directory);
// The stamp of one file; links 0 when it does not exist.
FileStamp StampOf(const std::string& path);

// The value of the header field `name` of the article `text` (LF line
// ends), without the name; empty when it has none.
std::string HeaderValue(const std::string& text, const std::string& name);
