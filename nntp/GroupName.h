#pragma once

#include <string_view>

// True when a group name can safely become part of a path: it is not
// empty, does not start with '.', and holds no '/', no ".." and no control
// byte (below 0x20, or 0x7F). A name a server lists is checked with this
// before anything is made of it.
bool GroupNameIsSafe(std::string_view name);
