// The credentials type and the netrc text parser.
#include "cli/Netrc.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "article/AsciiCase.h"
#include "platform/Secret.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char Unescaped(char c) {
  switch (c) {
    case 'n':
      return '\n';
    case 't':
      return '\t';
    case 'r':
      return '\r';
    default:
      return c;  // \" and \\ among them
  }
}

// The tokens of netrc text, one at a time, in one buffer that is reserved
// for the whole text up front (so it never moves a password to new memory)
// and wiped at the end.
class Tokens {
 public:
  enum class Next { Token, End, OpenQuote };

  explicit Tokens(std::string_view netrcText) : text(netrcText) {
    token.reserve(text.size());
  }
  ~Tokens() { WipeText(token); }
  Tokens(const Tokens&) = delete;
  Tokens& operator=(const Tokens&) = delete;

  // Reads the next token into Text(), passing over blanks and comments.
  Next Read() {
    SkipBlanksAndComments();
    token.clear();
    tokenStart = pos;
    tokenLine = line;
    if (pos == text.size()) return Next::End;
    if (text[pos] != '"') {
      while (pos < text.size() && !IsBlank(text[pos])) token += text[pos++];
      return Next::Token;
    }
    ++pos;
    while (pos < text.size()) {
      char c = text[pos++];
      if (c == '"') return Next::Token;
      if (c == '\\' && pos < text.size()) c = Unescaped(text[pos++]);
      // Only a line end in the file counts, not one that "\\n" stands for.
      if (text[pos - 1] == '\n') ++line;
      token += c;
    }
    return Next::OpenQuote;
  }

  // Passes over a macro body: the rest of the line that named the macro,
  // then every line up to and including the next empty one.
  void SkipMacro() {
    SkipLine();
    while (pos < text.size()) {
      size_t start = pos;
      SkipLine();
      std::string_view skipped = text.substr(start, pos - start);
      if (skipped == "\n" || skipped == "\r\n") return;
    }
  }

  // Makes the next Read give the last token again.
  void Unread() {
    pos = tokenStart;
    line = tokenLine;
  }

  const std::string& Text() const { return token; }
  // The line the last token started on, counting from 1.
  size_t Line() const { return tokenLine; }

 private:
  void SkipLine() {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) {
      pos = text.size();
      return;
    }
    pos = end + 1;
    ++line;
  }

  // Whether only blanks stand between the last line end and `pos`.
  bool AtLineStart() const {
    for (size_t i = pos; i > 0 && text[i - 1] != '\n'; --i) {
      if (!IsBlank(text[i - 1])) return false;
    }
    return true;
  }

  void SkipBlanksAndComments() {
    while (pos < text.size()) {
      // A '#' later in a line is part of a token: a password may begin
      // with one.
      if (text[pos] == '#' && AtLineStart()) {
        SkipLine();
      } else if (IsBlank(text[pos])) {
        if (text[pos++] == '\n') ++line;
      } else {
        return;
      }
    }
  }

  std::string_view text;
  size_t pos = 0;
  size_t line = 1;
  size_t tokenStart = 0;
  size_t tokenLine = 1;
  std::string token;
};

enum class Keyword {
  Machine,
  Default,
  Login,
  Password,
  Account,
  Macdef,
  Other
};

Keyword KeywordOf(const std::string& token) {
  if (token == "machine") return Keyword::Machine;
  if (token == "default") return Keyword::Default;
  if (token == "login") return Keyword::Login;
  if (token == "password") return Keyword::Password;
  if (token == "account") return Keyword::Account;
  if (token == "macdef") return Keyword::Macdef;
  return Keyword::Other;
}

// The keyword as a reason may show it. Another word is never shown: it may
// be a password out of place.
std::string Named(Keyword keyword) {
  switch (keyword) {
    case Keyword::Machine:
      return "\"machine\"";
    case Keyword::Login:
      return "\"login\"";
    case Keyword::Password:
      return "\"password\"";
    case Keyword::Account:
      return "\"account\"";
    case Keyword::Macdef:
      return "\"macdef\"";
    default:
      return "a keyword";
  }
}

// One "machine" or "default" entry while its tokens are read.
struct Entry {
  bool isMachine = false;
  bool forHost = false;  // the host's machine entry, or a default one
  NetrcCredentials credentials;

  // The entry's login allows the caller's user: it has none, or the same.
  bool Applies(std::string_view user) const {
    return forHost &&
           (user.empty() || !credentials.hasLogin || credentials.login == user);
  }
  NetrcCredentials Take() {
    credentials.outcome = NetrcOutcome::Found;
    return std::move(credentials);
  }
};

NetrcCredentials Refusal(size_t line, const std::string& why) {
  NetrcCredentials refused;
  refused.outcome = NetrcOutcome::Refused;
  refused.reason = "line " + std::to_string(line) + ": " + why;
  return refused;
}

NetrcCredentials OpenQuote(const Tokens& tokens) {
  return Refusal(tokens.Line(), "a quoted token is not closed");
}

}  // namespace

void WipeText(std::string& text) {
  // Growing within the capacity never moves the bytes; the tail is then
  // part of the text and may be overwritten.
  text.resize(text.capacity());
  WipeSecret(text.data(), text.size());
  text.clear();
}

NetrcCredentials::~NetrcCredentials() {
  WipeText(login);
  WipeText(password);
}

NetrcCredentials::NetrcCredentials(NetrcCredentials&& other) noexcept
    : outcome(other.outcome),
      hasLogin(other.hasLogin),
      hasPassword(other.hasPassword),
      login(std::move(other.login)),
      password(std::move(other.password)),
      reason(std::move(other.reason)) {
  // A short text is copied, not handed over: the source keeps its bytes.
  WipeText(other.login);
  WipeText(other.password);
}

NetrcCredentials& NetrcCredentials::operator=(
    NetrcCredentials&& other) noexcept {
  if (this == &other) return *this;
  WipeText(login);
  WipeText(password);
  outcome = other.outcome;
  hasLogin = other.hasLogin;
  hasPassword = other.hasPassword;
  login = std::move(other.login);
  password = std::move(other.password);
  reason = std::move(other.reason);
  WipeText(other.login);
  WipeText(other.password);
  return *this;
}

NetrcCredentials FindInNetrc(std::string_view text, std::string_view host,
                             std::string_view user) {
  Tokens tokens(text);
  Entry entry;
  NetrcCredentials fallback;  // the first default entry that applies
  for (;;) {
    Tokens::Next next = tokens.Read();
    if (next == Tokens::Next::OpenQuote) return OpenQuote(tokens);
    Keyword keyword =
        next == Tokens::Next::End ? Keyword::Other : KeywordOf(tokens.Text());
    if (next == Tokens::Next::End || keyword == Keyword::Machine ||
        keyword == Keyword::Default) {
      // The entry before is complete.
      if (entry.Applies(user)) {
        if (entry.isMachine) return entry.Take();
        if (fallback.outcome != NetrcOutcome::Found) fallback = entry.Take();
      }
      if (next == Tokens::Next::End) return fallback;
      entry = Entry{};
      if (keyword == Keyword::Default) {
        entry.forHost = fallback.outcome != NetrcOutcome::Found;
        continue;
      }
    }
    size_t keywordLine = tokens.Line();
    next = tokens.Read();
    if (next == Tokens::Next::OpenQuote) return OpenQuote(tokens);
    if (next == Tokens::Next::End) {
      // An unknown word at the end is passed over like any other.
      if (keyword == Keyword::Other) continue;
      return Refusal(keywordLine, Named(keyword) + " has no value");
    }
    const std::string& value = tokens.Text();
    NetrcCredentials& found = entry.credentials;
    switch (keyword) {
      case Keyword::Machine:
        entry.isMachine = true;
        entry.forHost = SameIgnoringCase(value, host);
        break;
      case Keyword::Login:
        if (!entry.forHost || found.hasLogin) break;
        found.hasLogin = true;
        found.login = value;
        break;
      case Keyword::Password:
        if (!entry.forHost || found.hasPassword) break;
        found.hasPassword = true;
        found.password = value;
        break;
      case Keyword::Macdef:
        tokens.SkipMacro();
        break;
      case Keyword::Other:
        // A word this parser does not know never swallows the next entry.
        if (value == "machine" || value == "default") tokens.Unread();
        break;
      default:
        break;  // "account" is not used by news servers
    }
  }
}
