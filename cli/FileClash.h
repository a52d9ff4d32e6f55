#pragma once

#include <string>

#include "platform/Dos.h"

// Whether two of the files a run writes are one: the output, the state
// file and the log (`logPath`, as the run will open it). Writing one over
// the other would put state text or log lines in place of the articles.
struct FileClash {
  bool found = false;
  bool logInvolved = false;
  // For the terminal: "STATE and OUTPUTFILE name the same file /x/out".
  std::string text;
};

// Compares the files themselves (device and inode) where both exist, and
// otherwise their resolved paths. The standard output ("-") clashes with
// nothing.
FileClash FindFileClash(const IPTR* args, const std::string& logPath);

// What the command line is refused with on standard output.
constexpr char FileClashRefusal[] =
    "OUTPUTFILE, STATE and LOG must name different files";
