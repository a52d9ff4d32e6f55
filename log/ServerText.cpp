#include "log/ServerText.h"

#include <algorithm>
#include <array>
#include <vector>

#include "log/Log.h"
#include "platform/SaltedDigest.h"
#include "platform/Secret.h"

namespace {

constexpr std::string_view LineEnd = "\r\n";
constexpr char Shown = '?';
constexpr std::string_view HiddenSecret = "****";

// What is kept of the secret: its length and a digest salted at random, so
// that memory (a core file, a swapped page) does not give it away.
struct SecretDigest {
  size_t length = 0;
  SecretSalt salt{};
  SaltedDigest digest{};
};

SecretDigest& Hidden() {
  static SecretDigest hidden;
  return hidden;
}

// Where the secret occurs in `text`, as the start of each occurrence that
// does not overlap an earlier one.
std::vector<size_t> SecretsIn(std::string_view text) {
  const SecretDigest& hidden = Hidden();
  std::vector<size_t> found;
  if (hidden.length == 0 || text.size() < hidden.length) return found;
  for (size_t at = 0; at + hidden.length <= text.size();) {
    if (DigestOf(hidden.salt, text.substr(at, hidden.length)) ==
        hidden.digest) {
      found.push_back(at);
      at += hidden.length;
    } else {
      ++at;
    }
  }
  return found;
}

bool IsControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

// The C1 controls, as single bytes of a Latin text.
bool IsC1(unsigned char c) { return c >= 0x80 && c <= 0x9f; }

bool IsContinuation(unsigned char c) { return (c & 0xc0) == 0x80; }

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0
// when there is none there (a lone continuation byte, a cut or overlong
// sequence, a surrogate, a code point past U+10FFFF).
size_t Utf8Length(std::string_view text) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  size_t length = lead >= 0xc2 && lead <= 0xdf   ? 2
                  : lead >= 0xe0 && lead <= 0xef ? 3
                  : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                 : 0;
  if (length == 0 || text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if (!IsContinuation(byte(i))) return 0;
  }
  // The second byte bounds what the first may start.
  unsigned char second = byte(1);
  if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f) ||
      (lead == 0xf0 && second < 0x90) || (lead == 0xf4 && second > 0x8f)) {
    return 0;
  }
  return length;
}

// U+0080 to U+009F written in UTF-8.
bool IsUtf8C1(std::string_view sequence) {
  return sequence.size() == 2 &&
         static_cast<unsigned char>(sequence[0]) == 0xc2 &&
         IsC1(static_cast<unsigned char>(sequence[1]));
}

}  // namespace

void HideInServerText(std::string_view secret) {
  SecretDigest& hidden = Hidden();
  hidden.length = secret.size();
  if (secret.empty()) return;
  hidden.salt = RandomSalt();
  hidden.digest = DigestOf(hidden.salt, secret);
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
    // A character of several bytes is taken whole, unless a secret begins
    // inside it; a byte that belongs to no character is taken alone.
    size_t length = Utf8Length(text.substr(at));
    if (length > 0 && next < secrets.size() && secrets[next] < at + length) {
      length = 0;
    }
    if (length > 0) {
      std::string_view character = text.substr(at, length);
      if (IsUtf8C1(character)) {
        shown += Shown;
      } else {
        shown += character;
      }
      at += length;
      continue;
    }
    auto c = static_cast<unsigned char>(text[at++]);
    shown += IsControl(c) || IsC1(c) ? Shown : static_cast<char>(c);
  }
  shown += ending;
  return shown;
}

size_t HiddenSecretLength() { return Hidden().length; }

void HideCutSecret(std::string& kept, std::string_view following) {
  const SecretDigest& hidden = Hidden();
  if (hidden.length < 2 || following.empty()) return;
  // The longest piece first: it hides the most.
  size_t longest = std::min(hidden.length - 1, kept.size());
  size_t shortest =
      following.size() >= hidden.length ? 1 : hidden.length - following.size();
  for (size_t piece = longest; piece >= shortest; --piece) {
    std::string candidate = kept.substr(kept.size() - piece);
    candidate.append(following, 0, hidden.length - piece);
    bool found = DigestOf(hidden.salt, candidate) == hidden.digest;
    WipeSecret(candidate.data(), candidate.size());
    if (!found) continue;
    // The mark takes the piece's place, and as much before it as it needs,
    // so that the line grows no longer.
    size_t length = kept.size();
    kept.erase(length - std::min(length, std::max(piece, HiddenSecret.size())));
    kept.append(HiddenSecret, 0, length - kept.size());
    return;
  }
}

void LogServerText(std::string_view text) { LogMessage(ShownServerText(text)); }
