#include "platform/Secret.h"

#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Waiting.h"

void WipeSecret(char* bytes, size_t count) {
  if (bytes != nullptr && count > 0) explicit_bzero(bytes, count);
}

void WipeSecret(std::string& secret) {
  WipeSecret(secret.data(), secret.size());
  secret.clear();
}

[[gnu::noinline]] void ScrubStack() {
  char space[64 * 1024];
  explicit_bzero(space, sizeof space);
}

void KeepSecretsOutOfCoreDumps() { prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

InputByte ReadInputByte(char& byte) {
  for (;;) {
    if (WaitForDescriptor(0, false, -1) == WaitResult::Interrupted) {
      return InputByte::Interrupted;
    }
    ssize_t count = ::read(0, &byte, 1);
    if (count < 0 && errno == EINTR) continue;
    return count == 1 ? InputByte::Byte : InputByte::End;
  }
}

SecretLine ReadSecretLine(std::string& secret) {
  WipeSecret(secret);
  // Room for the longest line up front: a string that grows leaves copies
  // of its start behind in freed memory.
  secret.reserve(MaxSecretLength);
  // A CR is held back until the byte after it shows whether it ends the
  // line (the input's end ends it too), so that it never counts against
  // the length.
  bool heldCr = false;
  for (;;) {
    char byte = 0;
    InputByte got = ReadInputByte(byte);
    if (got == InputByte::Interrupted) {
      WipeSecret(secret);
      return SecretLine::Interrupted;
    }
    if (got == InputByte::End || byte == '\n') break;
    bool cr = byte == '\r';
    size_t adding = (heldCr ? 1 : 0) + (cr ? 0 : 1);
    if (secret.size() + adding > MaxSecretLength) {
      WipeSecret(secret);
      return SecretLine::TooLong;
    }
    if (heldCr) secret += '\r';
    if (!cr) secret += byte;
    heldCr = cr;
  }
  if (secret.find('\0') != std::string::npos) {
    WipeSecret(secret);
    return SecretLine::HoldsNul;
  }
  return secret.empty() ? SecretLine::Missing : SecretLine::Read;
}
