#pragma once

#include <string>
#include <string_view>

// OUTPUTFILE as a pattern of paths, one per group: "%g" stands for the
// group's name and "%%" for a single '%'. A '%' before any other character,
// or at the end, stays as written, so names such as "50%off.mbox" keep
// working.

// True when `outputFile` holds a "%g" (not the "%g" of "%%g", which is the
// text %g).
bool NamesGroup(std::string_view outputFile);

// `outputFile` with "%g" replaced by `group` and "%%" by '%', in `path`.
// False, with `path` left empty, when `outputFile` names the group and the
// name could lead out of the directory or hold a control byte
// (nntp/GroupName.h): no path is made of such a name.
bool GroupPath(std::string_view outputFile, std::string_view group,
               std::string& path);
