#include <cstdint>
#include <string>

#include "nntp/Clock.h"
#include "nntp/NntpClient.h"

namespace {

// The number field of every identifier; nothing ever changes it.
int32_t messageIdNumber = 0;

constexpr char LocalPartToken[] = "zult";
// Addresses whose "@" stands this early give no usable local part.
constexpr size_t ShortestLocalPart = 2;
// The domain written when no server name is known; ".invalid" can never
// name a real host.
constexpr char PlaceholderDomain[] = "ngfetch.invalid";

std::string UpperHex(uint32_t value) {
  constexpr char Digits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), Digits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return text;
}

}  // namespace

std::string NntpClient::GenerateMessageId() const {
  std::string localPart = email;
  size_t at = email.find('@');
  if (at != std::string::npos) {
    localPart = at < ShortestLocalPart ? LocalPartToken : email.substr(0, at);
  }
  auto time = static_cast<uint32_t>(CurrentTime());
  auto random = static_cast<uint32_t>(NextRandom()) & 0xFFFF;
  const std::string& domain = server.empty() ? PlaceholderDomain : server;
  std::string id = "<";
  id += UpperHex(time);
  id += UpperHex(random);
  id += std::to_string(messageIdNumber);
  id += ".RV1.";
  id += localPart;
  id += '@';
  id += domain;
  id += '>';
  return id;
}
