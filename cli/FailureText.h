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

// `tls`: the run asked for TLS from the start. A TLS handshake that meets a
// plain greeting says the port does not speak TLS; a run without TLS that
// gets no greeting on a TLS port (563, 443) asks whether it should.
std::string ConnectFailureText(const NntpClient& client, long waitSeconds,
                               bool tls = true);
// `passwordGiven`: false when the login went out without a password from
// any source, which a refused login then says.
std::string LoginFailureText(const NntpClient& client, long waitSeconds,
                             bool passwordGiven = true);
// A refusal with 480 to GROUP or ARTICLE, of a session that did not log in,
// ends in a hint at USERNAME.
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
// The warning of a fetch that a server without a login refused with 480
// (see FetchReport::loginAsked); empty when none was refused so.
std::string LoginAskedWarning(const NntpClient& client,
                              const FetchReport& report);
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
