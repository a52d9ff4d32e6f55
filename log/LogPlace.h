#pragma once

#include <string>

// The log a run appends to. `given` is the text of the LOG keyword, null
// when it was not given: that file, or no file at all for an empty text.
// Without it, error.log beside the program ("progdir:error.log") when it can
// be opened for appending; otherwise error.log in the user's state
// directory, created with its missing parents (mode 0700) when needed; when
// neither can be written, the file beside the program all the same (its
// messages are then lost, as a missing file's always were). The result is
// a value for LogFilePath.
std::string ChooseLogFile(const char* given);
