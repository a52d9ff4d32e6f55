#pragma once

#include <array>
#include <string_view>

// What is kept of a secret in place of its bytes: a random salt and the
// salted digest, which a look at memory cannot turn back into the secret.
// Computed here, without the crypto library, so that a run that hides a
// password but speaks no TLS never loads it, and a library that cannot be
// loaded leaves the hiding intact.

using SecretSalt = std::array<unsigned char, 16>;
using SaltedDigest = std::array<unsigned char, 32>;

// A salt from the kernel's random source; all zero bytes when it has none.
SecretSalt RandomSalt();

// The SHA-256 digest of `salt` followed by `text`.
SaltedDigest DigestOf(const SecretSalt& salt, std::string_view text);
