#pragma once

#include <string>
#include <vector>

#include "nntp/NntpClient.h"
#include "output/SpoolOutput.h"
#include "platform/Dos.h"

// The steps of a FORMAT=spool run around the fetch: the spool made ready
// before anything is sent, the postings written offline sent after the
// login, and the descriptions of the groups fetched.

// The state file the run keeps its marks in: STATE, or, for a spool
// without it, ROOT/data/state; empty for none.
std::string StatePathOf(const IPTR* args);

// Opens and locks the spool OUTPUTFILE names and removes the articles
// EXPIRE has let grow old, before the state is read: the spool's data
// directory holds it. False, logged ("fail open output", "fail expire"),
// with the account for the terminal in `why`.
bool PrepareSpool(const IPTR* args, SpoolOutput& spool, std::string& why);

// With POST, sends the postings waiting in ROOT/out.going on the
// logged-in session and says on standard error what the server refused
// or what stopped the sending. False when the run must end with a
// failure; the fetch still follows while the connection holds.
bool SendOutgoing(const IPTR* args, NntpClient& client,
                  const SpoolOutput& spool);

// Gives the spool's newsgroups file the descriptions the server keeps for
// `groups`, asked for with one LIST NEWSGROUPS (`wildmat`, when it can
// travel). A server that keeps none, or a file that cannot be read or
// written, leaves the file as it is: descriptions are no articles, and
// the run goes on. False only when the connection was lost.
bool DescribeGroups(NntpClient& client, const std::string& wildmat,
                    const std::vector<std::string>& groups,
                    const SpoolLayout& layout);
