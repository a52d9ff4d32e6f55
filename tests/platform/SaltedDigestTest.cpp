#include "platform/SaltedDigest.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <string>

namespace {

std::string Hex(const SaltedDigest& digest) {
  static const char Digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : digest) {
    hex += Digits[byte >> 4];
    hex += Digits[byte & 0xf];
  }
  return hex;
}

SaltedDigest LibraryDigest(const std::string& bytes) {
  SaltedDigest digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
         digest.data());
  return digest;
}

// The digest that hides a password is SHA-256 of the salt and the text: a
// slip in the padding shows at the lengths around a block's end (55, 56,
// 63, 64 bytes and their multiples), a slip in a round at any length. A
// digest that differs from the library's for one text would let the
// password through where it occurs.
TEST(SaltedDigestTest, IsSha256OfSaltAndText) {
  SecretSalt zero{};
  SecretSalt counting{};
  for (size_t i = 0; i < counting.size(); ++i) {
    counting[i] = static_cast<unsigned char>(0xf0 + i);
  }
  for (const SecretSalt& salt : {zero, counting}) {
    std::string salted(salt.begin(), salt.end());
    for (size_t length = 0; length <= 300; ++length) {
      SCOPED_TRACE(length);
      std::string text;
      for (size_t i = 0; i < length; ++i) {
        text += static_cast<char>((i * 131 + length) & 0xff);
      }
      EXPECT_EQ(Hex(DigestOf(salt, text)), Hex(LibraryDigest(salted + text)));
    }
  }
  // The comparison itself is against the published digest of "abc".
  EXPECT_EQ(Hex(LibraryDigest("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Many blocks, fed as one text.
  std::string many(1000000, 'a');
  EXPECT_EQ(Hex(DigestOf(zero, many)),
            Hex(LibraryDigest(std::string(16, '\0') + many)));
}

// Two salts drawn in a row differ: a salt left at zero (no random source)
// would give every run the same digest of the same password.
TEST(SaltedDigestTest, SaltsAreDrawnAtRandom) {
  SecretSalt first = RandomSalt();
  SecretSalt second = RandomSalt();
  EXPECT_NE(first, second);
  EXPECT_NE(first, SecretSalt{});
}

}  // namespace
