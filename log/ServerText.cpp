#include "log/ServerText.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <vector>

#include "log/Log.h"

namespace {

constexpr std::string_view LineEnd = "\r\n";
constexpr char Shown = '?';
constexpr std::string_view HiddenSecret = "****";

using Digest = std::array<unsigned char, 32>;

// What is kept of the secret: its length and a digest salted at random, so
// that memory (a core file, a swapped page) does not give it away.
struct SecretDigest {
  size_t length = 0;
  std::array<unsigned char, 16> salt{};
  Digest digest{};
};

SecretDigest& Hidden() {
  static SecretDigest hidden;
  return hidden;
}

Digest DigestOf(const SecretDigest& hidden, std::string_view text) {
  Digest digest{};
  unsigned int size = 0;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context != nullptr &&
      EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1) {
    EVP_DigestUpdate(context, hidden.salt.data(), hidden.salt.size());
    EVP_DigestUpdate(context, text.data(), text.size());
    EVP_DigestFinal_ex(context, digest.data(), &size);
  }
  EVP_MD_CTX_free(context);
  return digest;
}

// Where the secret occurs in `text`, as the start of each occurrence that
// does not overlap an earlier one.
std::vector<size_t> SecretsIn(std::string_view text) {
  const SecretDigest& hidden = Hidden();
  std::vector<size_t> found;
  if (hidden.length == 0 || text.size() < hidden.length) return found;
  for (size_t at = 0; at + hidden.length <= text.size();) {
    if (DigestOf(hidden, text.substr(at, hidden.length)) == hidden.digest) {
      found.push_back(at);
      at += hidden.length;
    } else {
      ++at;
    }
  }
  return found;
}

bool IsControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

}  // namespace

void HideInServerText(std::string_view secret) {
  SecretDigest& hidden = Hidden();
  hidden.length = secret.size();
  if (secret.empty()) return;
  if (RAND_bytes(hidden.salt.data(), static_cast<int>(hidden.salt.size())) != 1)
    hidden.salt.fill(0);
  hidden.digest = DigestOf(hidden, secret);
}

std::string ShownServerText(std::string_view text) {
  std::string_view ending;
  if (text.ends_with(LineEnd)) {
    ending = LineEnd;
    text.remove_suffix(LineEnd.size());
  }
  std::vector<size_t> secrets = SecretsIn(text);
  std::string shown;
  shown.reserve(text.size() + ending.size());
  size_t next = 0;
  for (size_t at = 0; at < text.size();) {
    if (next < secrets.size() && secrets[next] == at) {
      shown += HiddenSecret;
      at += Hidden().length;
      ++next;
      continue;
    }
    auto c = static_cast<unsigned char>(text[at++]);
    shown += IsControl(c) ? Shown : static_cast<char>(c);
  }
  shown += ending;
  return shown;
}

void LogServerText(std::string_view text) { LogMessage(ShownServerText(text)); }
