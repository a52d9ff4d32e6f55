#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "state/Outcome.h"

// The text files of a spool that hold one record a line (overview, active,
// newsgroups): read whole, a symbolic link not followed, and replaced in
// one step. `kind` names the file in failures ("active").

// The lines of `path` without their LF (a last line may lack it), in
// `lines`; a missing file holds none.
//   "cannot read active file /x/active: <system's text>"
Outcome ReadLineFile(std::string_view kind, const std::string& path,
                     std::vector<std::string>& lines);

// Replaces `path` with `lines`, each ended by LF: a temporary file beside
// it, synced and renamed, so a reader finds the old file or the new one.
//   "cannot write active file /x/active: <system's text>"
Outcome ReplaceLineFile(std::string_view kind, const std::string& path,
                        const std::vector<std::string_view>& lines);

// "active file /x/active: line 3": the start of a failure about one line.
std::string LinePlace(std::string_view kind, const std::string& path,
                      size_t lineNumber);
