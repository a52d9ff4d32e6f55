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

// One byte of standard input, read from the descriptor itself, so that no
// buffer of the C library keeps a copy and a later read finds the bytes
// behind it still there. End for the input's end or a failed read;
// Interrupted when a break signal ended the wait (one that came before it
// began too).
enum class InputByte { Byte, End, Interrupted };
InputByte ReadInputByte(char& byte);

// What reading a secret line came to.
enum class SecretLine {
  Read,         // `secret` holds the line
  Missing,      // no line at all, or an empty one
  TooLong,      // longer than MaxSecretLength, its CR LF or LF not counted
  HoldsNul,     // a NUL byte, which no command can carry
  Interrupted,  // a break signal ended the wait for the line
};

// Reads one line of standard input (without its CR LF or LF) into `secret`,
// byte by byte, so that no buffer of the C library keeps a copy. A break
// signal ends the wait, also one that came before it began. Whatever the
// result other than Read, `secret` is left wiped and empty.
constexpr size_t MaxSecretLength = 1024;
SecretLine ReadSecretLine(std::string& secret);

// From now on the process writes no core file and cannot be attached to by
// other processes of the same user, so a crash leaves no copy of a secret
// on disk.
void KeepSecretsOutOfCoreDumps();
