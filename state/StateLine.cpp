#include "state/StateLine.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace {

constexpr size_t MarkFields = 4;
constexpr uint32_t HighestPort = 65535;
// Bytes of a refused line that a message quotes.
constexpr size_t QuotedLength = 60;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsControl(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

size_t SkipBlanks(std::string_view text, size_t at) {
  while (at < text.size() && IsBlank(text[at])) ++at;
  return at;
}

// The word of `text` starting at `at` (no blanks before it), and where the
// next one would start.
std::string_view WordAt(std::string_view text, size_t at, size_t& next) {
  size_t end = at;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  next = SkipBlanks(text, end);
  return text.substr(at, end - at);
}

template <typename Number>
bool ReadDecimalOf(std::string_view word, Number& value) {
  if (word.empty() || !std::all_of(word.begin(), word.end(), [](char c) {
        return c >= '0' && c <= '9';
      })) {
    return false;
  }
  auto [end, error] =
      std::from_chars(word.data(), word.data() + word.size(), value);
  return error == std::errc() && end == word.data() + word.size();
}

// "DEVICE:INODE" in `word`.
bool ReadFileNumbers(std::string_view word, OutputIdentity& identity) {
  size_t colon = word.find(':');
  return colon != std::string_view::npos &&
         ReadDecimalOf(word.substr(0, colon), identity.device) &&
         ReadDecimalOf(word.substr(colon + 1), identity.inode);
}

// The newer form names the file by its numbers and the run by a token
// before an absolute path: "pending 1234 2049:131 Xy7Kq2 /x/out". A line
// of the older form holds the path as it was typed.
std::optional<OutputIdentity> ReadIdentity(std::string_view text, size_t& at) {
  size_t tokenAt = 0;
  size_t pathAt = 0;
  OutputIdentity identity;
  if (!ReadFileNumbers(WordAt(text, at, tokenAt), identity)) return {};
  identity.token = WordAt(text, tokenAt, pathAt);
  if (!IsWritableToken(identity.token) || pathAt == text.size() ||
      text[pathAt] != '/') {
    return {};
  }
  at = pathAt;
  return identity;
}

std::string ParsePending(std::string_view text, size_t at, StateLine& line) {
  size_t next = 0;
  std::string_view length = WordAt(text, at, next);
  if (length.empty() || next == text.size()) {
    return "expected pending LENGTH PATH";
  }
  if (!ReadDecimal(length, line.length)) {
    return "the length must be an unsigned 64-bit decimal";
  }
  line.kind = StateLine::Kind::Pending;
  line.identity = ReadIdentity(text, next);
  line.path = text.substr(next);
  return {};
}

std::string ParseMark(std::string_view text, size_t at, StateLine& line) {
  std::vector<std::string_view> words;
  for (size_t next = at; next < text.size();) {
    words.push_back(WordAt(text, next, next));
  }
  if (words.size() != MarkFields) {
    return "expected SERVER PORT GROUP NUMBER or pending LENGTH PATH";
  }
  uint32_t port = 0;
  if (!ReadDecimalOf(words[1], port) || port == 0 || port > HighestPort) {
    return "the port must be a decimal from 1 to 65535";
  }
  if (!ReadDecimal(words[3], line.number)) {
    return "the article number must be an unsigned 64-bit decimal";
  }
  line.kind = StateLine::Kind::Mark;
  line.server = words[0];
  line.port = static_cast<uint16_t>(port);
  line.group = words[2];
  return {};
}

bool IsWritableName(std::string_view name) {
  return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
    return IsBlank(c) || IsControl(c);
  });
}

}  // namespace

std::string ParseStateLine(std::string_view text, StateLine& line) {
  line = StateLine();
  line.text = text;
  size_t at = SkipBlanks(text, 0);
  if (at == text.size() || text[at] == '#') return {};
  bool control = std::any_of(text.begin(), text.end(), [](char c) {
    return IsControl(c) && !IsBlank(c);
  });
  if (control) return "a control byte in the line";
  size_t next = 0;
  if (WordAt(text, at, next) == PendingWord) {
    return ParsePending(text, next, line);
  }
  return ParseMark(text, at, line);
}

StateLine MarkLine(std::string_view server, uint16_t port,
                   std::string_view group, uint64_t number) {
  StateLine line;
  line.kind = StateLine::Kind::Mark;
  line.server = server;
  line.port = port;
  line.group = group;
  line.number = number;
  line.text = line.server + ' ' + std::to_string(port) + ' ' + line.group +
              ' ' + std::to_string(number);
  return line;
}

StateLine PendingLine(uint64_t length, std::string_view path,
                      const std::optional<OutputIdentity>& identity) {
  StateLine line;
  line.kind = StateLine::Kind::Pending;
  line.length = length;
  line.path = path;
  line.identity = identity;
  line.text = std::string(PendingWord) + ' ' + std::to_string(length) + ' ';
  if (identity) {
    line.text += std::to_string(identity->device) + ':' +
                 std::to_string(identity->inode) + ' ' + identity->token + ' ';
  }
  line.text += line.path;
  return line;
}

bool IsWritableToken(std::string_view token) {
  return !token.empty() && std::all_of(token.begin(), token.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
           (c >= 'A' && c <= 'Z');
  });
}

bool ReadDecimal(std::string_view word, uint64_t& value) {
  return ReadDecimalOf(word, value);
}

bool IsWritableServer(std::string_view server) {
  return IsWritableName(server) && server != PendingWord;
}

bool IsWritableGroup(std::string_view group) { return IsWritableName(group); }

bool IsWritablePath(std::string_view path) {
  return !path.empty() && !IsBlank(path[0]) &&
         std::none_of(path.begin(), path.end(), IsControl);
}

std::string QuotedForMessage(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text.substr(0, QuotedLength)) quoted += IsControl(c) ? '?' : c;
  if (text.size() > QuotedLength) quoted += "...";
  quoted += '"';
  return quoted;
}
