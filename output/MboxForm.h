#pragma once

#include <ctime>
#include <ostream>
#include <string>
#include <string_view>

#include "article/Article.h"
#include "article/ArticleHeader.h"

// Articles as messages of an mbox file in the mboxrd form, which mail
// readers split at their "From " lines. One message is:
//   - the "From " line (MboxFromLine);
//   - the header lines, an empty line and the body lines, each ended by
//     LF, with the dot-stuffing of the wire undone (Unstuffed in
//     output/PlainForm.h);
//   - a '>' put in front of every header or body line that is "From "
//     after any number of '>', so that no line of the article is taken for
//     the start of a message and a reader that takes one '>' off such
//     lines gets the article back;
//   - one empty line after the message.
// A header-only message is the "From " line, the header lines and the
// empty line ending them, then the empty line ending the message. The body
// ends at the dot mark, so its last line is whole and ends with LF. Lines
// are otherwise written as stored: a lone LF or CR inside one stays, and
// the text behind it counts as a line of its own for the quoting, since a
// mail reader may start a line there. The stream's state is the caller's
// to check.

// The address for the "From " line, from the first From field (its name in
// any case, continuation lines joined on): the address inside <...>, else
// the field's first word holding an '@' with text on both sides, found
// outside comments and quoted strings; an obsolete route ("@a,@b:") before
// the address is dropped. "MAILER-DAEMON" when the field is missing or
// holds no address that is free of blanks and control bytes.
std::string SenderAddress(const ArticleHeader& header);

// "From " plus SenderAddress, a blank and the time, in UTC, in asctime's
// form ("Thu Jan  1 00:00:00 1970"): the time of the first Date field when
// ParseMailDate (output/MailDate.h) reads it, otherwise `fetchTime`. No
// LF.
std::string MboxFromLine(const ArticleHeader& header, std::time_t fetchTime);

// Whether `line` needs a '>' in front of it: it is "From " after zero or
// more '>'.
bool NeedsFromQuote(std::string_view line);

// What must go before the first message appended to an mbox file whose
// last bytes are `fileEnd` (its last two, or the whole file when shorter),
// so that the message before stays apart, ended by an empty line: nothing
// when the file is empty or ends with an empty line, LF when its last line
// is whole, LF LF when its last line has no line end.
std::string_view MboxSeparatorBefore(std::string_view fileEnd);

// One whole message of the article's header and body.
void WriteMboxMessage(const Article& article, std::time_t fetchTime,
                      std::ostream& out);

// One header-only message.
void WriteMboxMessage(const ArticleHeader& header, std::time_t fetchTime,
                      std::ostream& out);
