#pragma once

#include <cstddef>
#include <string>
#include <vector>

// What the test switches of TestHooks.h have set, read by the platform calls
// they change. Only platform/*.cpp include this header.

// True while tests make OpenLibrary("bsdsocket.library", ...) fail.
bool SocketLibraryMissing();

// The argument line a test handed over, or null when ReadArgs should read the
// process's own arguments. The strings stand in for the process's argument
// memory, so HideArgument may overwrite their bytes in place; a pointer into
// them dies with the next SetArgumentsForTest or ClearArgumentsForTest.
std::vector<std::string>* ArgumentsForTest();

// True while tests record what the socket library sends.
bool RecordingSends();

// Appends one sent buffer to the record; call it only while RecordingSends().
void RecordSend(std::string sent);

// The descriptor SetConnectionForTest handed over, once, or -1.
int TakeConnectionForTest();

// Stands in for write(2) in File::WriteAll: the real call, or what the
// fault a test has set makes of it.
long FaultyWrite(int fd, const char* bytes, size_t count);

// Counts one lock request of File::LockExclusive.
void CountLockAttempt();
