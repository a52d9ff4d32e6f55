#pragma once

#include <string>
#include <string_view>

// Turns "progdir:name" into a path to `name` in the directory that holds the
// running executable. Any other path comes back unchanged.
std::string ProgDirPath(std::string_view path);
