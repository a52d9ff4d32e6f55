#pragma once

#include <string>
#include <string_view>

// The file error.log beside the program.
constexpr char DefaultLogFilePath[] = "progdir:error.log";

// Where LogMessage appends; empty switches the file off. Starts as
// DefaultLogFilePath.
extern std::string LogFilePath;
// The text of the latest LogMessage call.
extern std::string LastMessage;

// Appends `message` and one LF to the file at LogFilePath (created with mode
// 0664 when missing, never truncated) and keeps it in LastMessage. A file that
// cannot be opened loses that message silently; the program goes on.
void LogMessage(std::string_view message);
