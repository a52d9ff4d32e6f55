#pragma once

#include <string_view>

// The terminal a person may be watching on standard error.

// True when standard error is a terminal.
bool ErrorsGoToTerminal();

// Writes `text` to standard error at once, unbuffered; a failure is
// ignored.
void WriteToErrors(std::string_view text);
