#pragma once

#include <cstddef>
#include <string>

// Keeping a password out of what the process leaves behind.

// Overwrites the bytes in place (the compiler may not drop it as a dead
// store), then empties the string; its room is kept, wiped.
void WipeSecret(std::string& secret);
void WipeSecret(char* bytes, size_t count);

// Wipes the stack below the caller's frame, where the calls it made may have
// left short copies of a secret.
void ScrubStack();

// Reads one line of standard input (without its CR LF or LF) into `secret`,
// byte by byte, so that no buffer of the C library keeps a copy. False when
// standard input gives no line at all, or an empty one, or one longer than
// MaxSecretLength.
constexpr size_t MaxSecretLength = 1024;
bool ReadSecretLine(std::string& secret);

// From now on the process writes no core file and cannot be attached to by
// other processes of the same user, so a crash leaves no copy of a secret
// on disk.
void KeepSecretsOutOfCoreDumps();
