#include "cli/FailureText.h"

#include <cerrno>
#include <cstring>

#include "log/Log.h"
#include "log/ServerText.h"
#include "nntp/Buffers.h"
#include "nntp/ClientMessages.h"
#include "platform/TlsFailure.h"

namespace {

std::string Host(const NntpClient& client) {
  return client.server + " port " +
         std::to_string(static_cast<uint16_t>(client.port));
}

std::string Seconds(long seconds) { return std::to_string(seconds) + " s"; }

// How many numbers a fetch asked for; the whole 64-bit range is one more
// than the largest number.
std::string AskedCount(const FetchReport& report) {
  return report.wholeRange ? "18446744073709551616"
                           : std::to_string(report.asked);
}

// The status line the server left in replyBuffer, without its line end.
std::string ServerReply() {
  std::string_view reply(replyBuffer, std::strcspn(replyBuffer, "\r\n"));
  return ShownServerText(reply);
}

// Why no reply came: the end of the connection, a time-out or a failure.
std::string NoReply(const NntpClient& client, long waitSeconds) {
  switch (client.lostBecause) {
    case ConnectionLoss::TimedOut:
      return " within " + Seconds(waitSeconds);
    case ConnectionLoss::Closed:
      return ": the connection was closed";
    case ConnectionLoss::OutOfStep:
      return ": it sent what no command asked for: " + ServerReply();
    default:
      return ": " + std::string(std::strerror(client.socketBase->Errno()));
  }
}

// Where the output holds the lines that came of the article the break fell
// into, closed like a whole one: says so, or nothing when none came.
std::string CutShort(const FetchReport& report) {
  if (report.cutShortLines == 0) return {};
  size_t lines = report.cutShortLines;
  return "; article " + std::to_string(report.cutShort) +
         " is cut short in the output after " + std::to_string(lines) +
         (lines == 1 ? " line" : " lines");
}

// The command whose reply the session was waiting for when it was lost, or
// `unsent` when none had gone out yet.
std::string Awaited(const NntpClient& client, const char* unsent) {
  return client.lastCommand.empty() ? unsent : client.lastCommand;
}

constexpr int32_t HttpsPort = 443;

// Ports where servers speak TLS from the first byte: NNTPS and HTTPS.
bool TlsPort(int32_t port) { return port == NntpsPort || port == HttpsPort; }

constexpr char NotTlsHint[] =
    " does not speak TLS (try STARTTLS, or TLS on port 563)";
constexpr char TlsPortHint[] = " (is this a TLS port? try TLS)";
constexpr char LoginHint[] =
    " (the server asks for a login: give USERNAME, and PASSWORD or a netrc "
    "entry)";
constexpr char NoPasswordHint[] = " (no password was given)";

// A 480 refusal to a session that sent no login: the hint at USERNAME.
std::string LoginWanted(const NntpClient& client, std::string_view reply) {
  return client.useAuth == 0 && AsksForLogin(reply) ? LoginHint : "";
}

}  // namespace

std::string ConnectFailureText(const NntpClient& client, long waitSeconds,
                               bool tls) {
  switch (client.connectFailure) {
    case ConnectFailure::NoLibrary:
      return "the socket library cannot be opened";
    case ConnectFailure::NoAddress:
      if (client.server.empty()) return "an empty server name does not resolve";
      if (client.socketBase->Errno() == ETIMEDOUT && waitSeconds > 0) {
        return "no address for " + client.server + " within " +
               Seconds(waitSeconds);
      }
      return client.server + " does not resolve";
    case ConnectFailure::NoSocket:
      return "no socket for " + client.server + ": " +
             std::strerror(client.socketBase->Errno());
    case ConnectFailure::NotReached:
      if (client.socketBase->Errno() == ETIMEDOUT && waitSeconds > 0) {
        return "cannot connect to " + Host(client) + ": no answer within " +
               Seconds(waitSeconds);
      }
      return "cannot connect to " + Host(client) + ": " +
             std::strerror(client.socketBase->Errno());
    case ConnectFailure::Tls:
      if (tls &&
          std::string_view(client.socketBase->TlsFailure()) == PlainTextPeer) {
        return Host(client) + NotTlsHint;
      }
      return "TLS with " + client.server + ": " +
             ShownServerText(client.socketBase->TlsFailure());
    case ConnectFailure::NoGreeting:
      if (!tls && TlsPort(client.port) &&
          client.lostBecause == ConnectionLoss::TimedOut) {
        return "no greeting from " + Host(client) +
               NoReply(client, waitSeconds) + TlsPortHint;
      }
      return "no greeting from " + Host(client) + NoReply(client, waitSeconds);
    case ConnectFailure::GreetingRefused:
      return Host(client) + " refuses the session: " + ServerReply();
    case ConnectFailure::NoStartTls:
      if (client.connectionLost) {
        return "no reply to " + Awaited(client, "CAPABILITIES") + " from " +
               Host(client) + NoReply(client, waitSeconds);
      }
      return Host(client) + " does not offer STARTTLS";
    case ConnectFailure::StartTlsRefused:
      return Host(client) + " refuses STARTTLS: " + ServerReply();
    case ConnectFailure::None:
      break;
  }
  return "no connection to " + Host(client);
}

std::string LoginFailureText(const NntpClient& client, long waitSeconds,
                             bool passwordGiven) {
  if (client.connectionLost) {
    return "no reply to the login from " + Host(client) +
           NoReply(client, waitSeconds);
  }
  if (LastMessage == SendUserNameFailedText) {
    return "the user name cannot be sent: it holds a line end or is too long";
  }
  if (LastMessage == SendPasswordFailedText) {
    return "the password cannot be sent: it holds a line end or is too long";
  }
  return "login refused: " + ServerReply() +
         (passwordGiven ? "" : NoPasswordHint);
}

std::string GroupFailureText(const NntpClient& client, std::string_view group,
                             long waitSeconds) {
  std::string name = ShownServerText(group);
  // Lost before GROUP went out: in the exchange before it (COMPRESS).
  if (client.connectionLost && client.lastCommand != "GROUP") {
    return "no reply to " + Awaited(client, "GROUP") + " from " + Host(client) +
           NoReply(client, waitSeconds);
  }
  if (client.connectionLost) {
    return "no reply to GROUP " + name + " from " + Host(client) +
           NoReply(client, waitSeconds);
  }
  if (LastMessage == GroupFailedText) {
    return "the group name cannot be sent: it holds a line end or is too long";
  }
  return "group " + name + ": " + ServerReply() +
         LoginWanted(client, ServerReply());
}

std::string FetchFailureText(const NntpClient& client,
                             const FetchReport& report, long waitSeconds,
                             std::string_view group) {
  if (client.connectionLost) {
    std::string in = group.empty() ? "" : " in group " + ShownServerText(group);
    std::string after = in + " after " + std::to_string(report.complete) +
                        " of " + AskedCount(report) + " articles" +
                        CutShort(report);
    const std::string& command = report.lostIn;
    std::string during = command.empty() ? "" : " in the reply to " + command;
    switch (client.lostBecause) {
      case ConnectionLoss::Interrupted:
        return {};
      case ConnectionLoss::TimedOut:
        return "no reply" + (command.empty() ? "" : " to " + command) +
               " from " + Host(client) + " within " + Seconds(waitSeconds) +
               after;
      case ConnectionLoss::OutOfStep:
        if (command.empty()) {
          return Host(client) + " sent what no command asked for" + after +
                 ": " + ServerReply();
        }
        return Host(client) + " sent a reply out of step to " + command +
               after + ": " + ServerReply();
      case ConnectionLoss::Corrupt:
        return "the compressed stream from " + Host(client) + " is corrupt" +
               during + after;
      default:
        return "connection to " + Host(client) + " lost" + during + after;
    }
  }
  if (report.failed == 0) return {};
  std::string text = "article " + std::to_string(report.firstFailed);
  text += report.firstFailure == FetchOutcome::TooLarge
              ? " is larger than MAXSIZE (" + std::to_string(client.maxSize) +
                    " bytes)"
              : ": broken header";
  if (report.failed > 1) {
    text += " (" + std::to_string(report.failed) + " articles failed)";
  }
  return text;
}

std::string LoginAskedWarning(const NntpClient& client,
                              const FetchReport& report) {
  if (report.loginAsked.empty()) return {};
  std::string hint = LoginWanted(client, report.loginAsked);
  if (hint.empty()) return {};
  return "article " + std::to_string(report.loginAskedFor) + ": " +
         ShownServerText(report.loginAsked) + hint;
}

std::string MarkAboveLastWarning(const NntpClient& client,
                                 std::string_view group, uint64_t mark) {
  return "group " + ShownServerText(group) + " on " + Host(client) +
         " ends at " + std::to_string(client.lastArticle) +
         ", below the saved mark " + std::to_string(mark) +
         " (renumbered?): fetching as on a first run";
}

std::string SkippedWarning(std::string_view group, uint64_t first,
                           uint64_t last) {
  return "COUNTMSG leaves out " + std::to_string(last - first + 1) +
         " new articles of group " + ShownServerText(group) + " (" +
         std::to_string(first) + " to " + std::to_string(last) +
         "), which the saved mark now passes";
}

std::string ListFailureText(const NntpClient& client, long waitSeconds) {
  if (client.connectionLost) {
    return "no reply to LIST ACTIVE from " + Host(client) +
           NoReply(client, waitSeconds);
  }
  return Host(client) + " refuses LIST ACTIVE: " + ServerReply();
}

std::string NoMatchText(const NntpClient& client, std::string_view pattern) {
  return "no group on " + client.server + " matches " +
         ShownServerText(pattern);
}

std::string UnsafeGroupText(const NntpClient& client, std::string_view group) {
  return "group \"" + ShownServerText(group) + "\" on " + client.server +
         " cannot safely name a file: skipped";
}

std::string NotFetchedText(const std::vector<std::string>& groups) {
  std::string text = std::to_string(groups.size()) +
                     (groups.size() == 1 ? " group" : " groups") +
                     " not fetched:";
  for (size_t i = 0; i < groups.size(); ++i) {
    text += (i == 0 ? " " : ", ") + ShownServerText(groups[i]);
  }
  return text;
}
