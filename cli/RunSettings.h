#pragma once

#include <cstddef>
#include <string>

#include "nntp/NntpClient.h"
#include "output/ArticleOutput.h"
#include "platform/Dos.h"

// What the parsed command line of a download run says, read from its slots
// (cli/ArgumentTemplate.h).

// The text of a keyword, or null when it was not given.
const char* TextOf(const IPTR* args, int slot);
// The number of a /N keyword, or `absent` when it was not given.
LONG NumberOr(const IPTR* args, int slot, LONG absent);

// What the template cannot check about the values: the English reason for
// refusing the line, or null when the values can work.
// NEWSSERVER may carry a port ("host:port"); PORTNR beside it must be the
// same.
const char* RefusedValue(const IPTR* args);
// RefusedValue's reason for a NEWSSERVER port that PORTNR contradicts.
constexpr char ServerPortsDiffer[] =
    "NEWSSERVER and PORTNR name different ports";

// Where the run's credentials came from.
enum class Credentials {
  Taken,         // from the line, or none needed
  FromNetrc,     // the password (and perhaps the user) from the netrc file
  NoPassword,    // PASSWORD=- found no password on standard input that
                 // can be sent (none, too long, with a NUL, or a break
                 // ended the wait); client.password holds the reason
  NetrcRefused,  // the netrc file may not be used; client.password holds
                 // the reason (no password), for the terminal
};

// Copies the server, port, login, reply bound and article bound into the
// client. Without a password on the line (PASSWORD=text or PASSWORD=-) the
// login and password for the server come from the netrc file, when it has
// them (cli/Netrc.h).
Credentials CopySettings(const IPTR* args, NntpClient& client);

// Why the CAFILE cannot be read ("cannot read the CA file F: reason"), or
// empty when it can or none was given: read before any connection, so
// that a wrong name fails the run before anything is sent.
std::string UnreadableCaFile(const IPTR* args);

// Hands the wait bound and the TLS settings to the client's socket library.
void ConfigureConnection(const IPTR* args, NntpClient& client);

// Once the login is over, no copy of the password is left in memory: the
// client's, and the parsed line's own.
void ForgetPassword(IPTR* args, NntpClient& client);

// The first article to fetch: COUNTMSG places before the last; as many as
// the group's count or more start at the group's first number. Without
// COUNTMSG the range that Group chose stays. False for an empty group
// (count 0): the range is then empty.
bool ChooseFirstArticle(const IPTR* args, NntpClient& client);

// How many requests may be sent ahead of their replies.
size_t PipelineDepth(const IPTR* args);

// The bound of each whole wait, in seconds (0: none).
LONG WaitSeconds(const IPTR* args);

// The form FORMAT names (wire without it). Call it on values RefusedValue
// has let through.
OutputForm FormOf(const IPTR* args);
