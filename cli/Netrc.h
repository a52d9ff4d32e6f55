#pragma once

#include <string>
#include <string_view>

// What a netrc lookup for one host came to.
enum class NetrcOutcome {
  Found,     // an entry applies: see hasLogin, hasPassword
  NotFound,  // no file, or no entry for the host and user
  Refused,   // the file must not be used: see reason
};

// The credentials a netrc file holds for one news server. The password
// exists once: copies are deleted, a move leaves the source wiped, and the
// destructor overwrites both texts before their memory is freed. A caller
// that builds a command from the password should wipe that command with
// WipeText when it is sent.
struct NetrcCredentials {
  NetrcCredentials() = default;
  ~NetrcCredentials();
  NetrcCredentials(NetrcCredentials&& other) noexcept;
  NetrcCredentials& operator=(NetrcCredentials&& other) noexcept;
  NetrcCredentials(const NetrcCredentials&) = delete;
  NetrcCredentials& operator=(const NetrcCredentials&) = delete;

  NetrcOutcome outcome = NetrcOutcome::NotFound;
  // Found: the entry's "login" and "password" values. An entry without a
  // login matches any user; the caller then keeps its own user name.
  bool hasLogin = false;
  bool hasPassword = false;
  std::string login;
  std::string password;
  // Refused: why, in English, naming the file (or the line, from
  // FindInNetrc) and never quoting a password.
  std::string reason;
};

// Looks up `host` in the text of a netrc file. The text is a list of
// tokens split at blanks, tabs and line ends; a token may be double-quoted,
// with \" \\ \n \t \r as escapes inside (any other character after a
// backslash stands for itself). A '#' that starts a line, or the first token
// of a line, comments out the rest of that line; anywhere else it is part of
// a token ("password #x" is the password "#x"). Line numbers count the line
// ends of the text, not those an escape stands for. "macdef NAME" skips the
// macro body, up to and including
// the next empty line. An entry is "machine NAME" or "default" followed by
// "login VALUE", "password VALUE" and "account VALUE" (ignored); any other
// keyword is skipped with the token after it. Of repeated logins or
// passwords in one entry the first counts.
//
// The entry used is the first "machine" entry whose name equals `host`
// (ASCII case ignored) or, when there is none, the first "default" entry.
// With a non-empty `user` an entry qualifies only when it has no login or
// exactly that login, so that another user's password is never sent. Refused
// for a quoted token left open or a keyword without its value at the end of
// the text, with the line number in the reason.
NetrcCredentials FindInNetrc(std::string_view text, std::string_view host,
                             std::string_view user);

// The netrc file of this process: $NETRC when set and not empty, else
// .netrc in $HOME, else in the home directory of the user's passwd entry.
// Empty when no home directory is known.
std::string NetrcPath();

// FindInNetrc over the file at `path`. A missing file is NotFound. Refused,
// with the file named in the reason, when the file can be read by its group
// or by others ("/home/ann/.netrc is readable by others; chmod 600 it"), or
// written by them ("... is writable by its group; chmod 600 it"), when it
// cannot be opened or read, or when its text is refused. The file's
// text is wiped from memory before the call returns.
NetrcCredentials ReadNetrc(const std::string& path, std::string_view host,
                           std::string_view user);

// Overwrites every byte `text` holds, its spare capacity too, and leaves it
// empty; the compiler may not drop the writes.
void WipeText(std::string& text);
