#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/FetchLoop.h"
#include "nntp/NntpClient.h"

// The English account of what made a run fail, for its one line on standard
// error: what failed, naming the server, port, group or file, and the
// server's reply or the system's reason. Server text is shown as the log
// shows it (control bytes as '?', the password as "****").
// `waitSeconds` is the run's TIMEOUT.

std::string ConnectFailureText(const NntpClient& client, long waitSeconds);
std::string LoginFailureText(const NntpClient& client, long waitSeconds);
std::string GroupFailureText(const NntpClient& client, std::string_view group,
                             long waitSeconds);
// The warning of a run that sets aside a saved mark above the group's last
// article.
std::string MarkAboveLastWarning(const NntpClient& client,
                                 std::string_view group, uint64_t mark);
// The warning of a run whose COUNTMSG leaves out the new articles `first`
// through `last` behind a saved mark.
std::string SkippedWarning(std::string_view group, uint64_t first,
                           uint64_t last);
// Why the fetch stopped or which article failed; empty when nothing did, or
// when a break signal stopped it.
std::string FetchFailureText(const NntpClient& client,
                             const FetchReport& report, long waitSeconds);
