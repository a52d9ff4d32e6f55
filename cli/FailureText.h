#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
// when a break signal stopped it. A run of several groups names `group`
// where a lost connection says how far it got.
std::string FetchFailureText(const NntpClient& client,
                             const FetchReport& report, long waitSeconds,
                             std::string_view group = {});

// The texts of a run of several groups.
// LIST ACTIVE brought no list: lost (the run ends) or refused.
std::string ListFailureText(const NntpClient& client, long waitSeconds);
// "no group on news.example.org matches comp.x.*"
std::string NoMatchText(const NntpClient& client, std::string_view pattern);
// A group whose name cannot safely become part of a path, skipped.
std::string UnsafeGroupText(const NntpClient& client, std::string_view group);
// What a run that ended early leaves out: "2 groups not fetched: a, b".
std::string NotFetchedText(const std::vector<std::string>& groups);
