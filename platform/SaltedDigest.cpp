#include "platform/SaltedDigest.h"

#include <string.h>
#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace {

constexpr uint32_t RoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1,
    0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3,
    0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786,
    0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147,
    0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13,
    0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a,
    0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
    0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr size_t BlockSize = 64;

uint32_t Rotated(uint32_t word, int bits) {
  return (word >> bits) | (word << (32 - bits));
}

// SHA-256 over bytes fed in pieces of any size. What it held of them is
// wiped when it ends, as the bytes may be a secret.
class Sha256State {
 public:
  Sha256State() = default;
  ~Sha256State() {
    explicit_bzero(hash, sizeof hash);
    explicit_bzero(block, sizeof block);
  }
  Sha256State(const Sha256State&) = delete;
  Sha256State& operator=(const Sha256State&) = delete;

  void Feed(const unsigned char* bytes, size_t count) {
    total += count;
    while (count > 0) {
      size_t taken = BlockSize - filled < count ? BlockSize - filled : count;
      for (size_t i = 0; i < taken; ++i) block[filled + i] = bytes[i];
      filled += taken;
      bytes += taken;
      count -= taken;
      if (filled == BlockSize) Compress();
    }
  }

  // The digest; the state is spent afterwards.
  SaltedDigest Finish() {
    uint64_t bits = total * 8;
    const unsigned char mark = 0x80;
    Feed(&mark, 1);
    const unsigned char zero = 0;
    while (filled != BlockSize - 8) Feed(&zero, 1);
    unsigned char length[8];
    for (int i = 0; i < 8; ++i) {
      length[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    }
    Feed(length, sizeof length);
    SaltedDigest digest{};
    for (size_t i = 0; i < digest.size(); ++i) {
      digest[i] = static_cast<unsigned char>(hash[i / 4] >> (24 - 8 * (i % 4)));
    }
    return digest;
  }

 private:
  void Compress() {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      w[i] = uint32_t{block[4 * i]} << 24 | uint32_t{block[4 * i + 1]} << 16 |
             uint32_t{block[4 * i + 2]} << 8 | uint32_t{block[4 * i + 3]};
    }
    for (int i = 16; i < 64; ++i) {
      uint32_t s0 =
          Rotated(w[i - 15], 7) ^ Rotated(w[i - 15], 18) ^ (w[i - 15] >> 3);
      uint32_t s1 =
          Rotated(w[i - 2], 17) ^ Rotated(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t v[8];
    for (int i = 0; i < 8; ++i) v[i] = hash[i];
    for (int i = 0; i < 64; ++i) {
      uint32_t s1 = Rotated(v[4], 6) ^ Rotated(v[4], 11) ^ Rotated(v[4], 25);
      uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
      uint32_t t1 = v[7] + s1 + choice + RoundConstants[i] + w[i];
      uint32_t s0 = Rotated(v[0], 2) ^ Rotated(v[0], 13) ^ Rotated(v[0], 22);
      uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
      uint32_t t2 = s0 + majority;
      for (int j = 7; j > 0; --j) v[j] = v[j - 1];
      v[4] += t1;
      v[0] = t1 + t2;
    }
    for (int i = 0; i < 8; ++i) hash[i] += v[i];
    explicit_bzero(w, sizeof w);
    explicit_bzero(v, sizeof v);
    filled = 0;
  }

  uint32_t hash[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  unsigned char block[BlockSize] = {};
  size_t filled = 0;
  uint64_t total = 0;
};

}  // namespace

SecretSalt RandomSalt() {
  SecretSalt salt{};
  size_t filled = 0;
  while (filled < salt.size()) {
    ssize_t count = getrandom(salt.data() + filled, salt.size() - filled, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      salt.fill(0);
      break;
    }
    filled += static_cast<size_t>(count);
  }
  return salt;
}

SaltedDigest DigestOf(const SecretSalt& salt, std::string_view text) {
  Sha256State state;
  state.Feed(salt.data(), salt.size());
  state.Feed(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return state.Finish();
}
