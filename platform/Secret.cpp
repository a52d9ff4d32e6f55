#include "platform/Secret.h"

#include <openssl/crypto.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>

void WipeSecret(char* bytes, size_t count) {
  if (bytes != nullptr && count > 0) OPENSSL_cleanse(bytes, count);
}

void WipeSecret(std::string& secret) {
  WipeSecret(secret.data(), secret.size());
  secret.clear();
}

[[gnu::noinline]] void ScrubStack() {
  char space[64 * 1024];
  OPENSSL_cleanse(space, sizeof space);
}

void KeepSecretsOutOfCoreDumps() { prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

bool ReadSecretLine(std::string& secret) {
  WipeSecret(secret);
  // Room for the longest line up front: a string that grows leaves copies
  // of its start behind in freed memory.
  secret.reserve(MaxSecretLength + 1);
  for (;;) {
    char byte = 0;
    ssize_t count = ::read(0, &byte, 1);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0 || byte == '\n') break;
    if (secret.size() == MaxSecretLength) {
      WipeSecret(secret);
      return false;
    }
    secret += byte;
  }
  if (!secret.empty() && secret.back() == '\r') secret.pop_back();
  return !secret.empty();
}
