#pragma once

#include <string>
#include <string_view>

// Text that came from the server, made safe to log or show: a server must not
// be able to write lines of its own into the log, move a terminal's cursor,
// or make the program repeat a secret it was given.

// From now on every occurrence of `secret` in server text is shown as
// "****". Only a salted digest of it is kept, never the secret itself; an
// empty secret is ignored. A later call replaces the earlier secret.
void HideInServerText(std::string_view secret);

// `text` with each byte below 0x20 other than TAB, and 0x7F, written as '?',
// except a CR LF that ends it, and the hidden secret written as "****".
std::string ShownServerText(std::string_view text);

// Logs ShownServerText(text).
void LogServerText(std::string_view text);
