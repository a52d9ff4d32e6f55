#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text that came from the server, made safe to log or show: a server must not
// be able to write lines of its own into the log, move a terminal's cursor,
// or make the program repeat a secret it was given.

// From now on every occurrence of `secret` in server text is shown as
// "****". Only a salted digest of it is kept, never the secret itself; an
// empty secret is ignored. A later call replaces the earlier secret.
void HideInServerText(std::string_view secret);

// `text` with each control character written as '?' and the hidden secret
// written as "****"; a CR LF that ends it stays. The controls are the bytes
// below 0x20 other than TAB, 0x7F, the C1 controls U+0080 to U+009F in
// UTF-8 (C2 80 to C2 9F, one '?' each), and the bytes 0x80 to 0x9F that are
// not part of a well-formed UTF-8 character. So UTF-8 text such as
// "\xe2\x82\xac" and Latin text such as ISO-8859-2 pass unchanged.
std::string ShownServerText(std::string_view text);

// The length of the hidden secret; 0 when there is none.
size_t HiddenSecretLength();

// For a line cut short: `kept` is what is kept of it, `following` the bytes
// of the line that came after the cut (up to HiddenSecretLength() - 1 of
// them). When the hidden secret begins in `kept` and runs on past the cut,
// that first piece is replaced by "****" (taking the place of bytes before
// it when the piece is shorter), so that the cut cannot show it in part.
// `kept` never grows.
void HideCutSecret(std::string& kept, std::string_view following);

// Logs ShownServerText(text).
void LogServerText(std::string_view text);
