#pragma once

#include <string>

// What "ngfetch --help" prints: the synopsis, each keyword with its meaning
// and default, examples, the exit statuses and where the log goes.
std::string HelpText();

// What "ngfetch --version" prints: "ngfetch" and the version, one line.
std::string VersionText();
