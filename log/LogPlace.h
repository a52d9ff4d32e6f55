#pragma once

#include <string>

// The log a run appends to. `given` is the text of the LOG keyword, null
// when it was not given: that file, or no file at all for an empty text.
// Without it, error.log beside the program ("progdir:error.log") when it can
// be opened for appending; otherwise error.log in the user's state
// directory, created with its missing parents (mode 0700) when needed; when
// neither can be written, the file beside the program all the same (its
// messages are then lost, as a missing file's always were). A log that is
// there but is no regular file nor a character device (a FIFO, a directory)
// is never written: error.log beside the program is then passed over like
// one that cannot be written, and a chosen log that is still no regular
// file leaves the run without a log, said in one line on standard error. A
// given LOG that cannot be opened is said in one line too; the run goes on,
// its messages lost.
// The result is a value for LogFilePath.
std::string ChooseLogFile(const char* given);
