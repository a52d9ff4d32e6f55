#include "cli/RunSettings.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "article/AsciiCase.h"
#include "cli/ArgumentTemplate.h"
#include "cli/Netrc.h"
#include "cli/ServerAddress.h"
#include "output/OutputPath.h"
#include "platform/File.h"
#include "platform/Secret.h"

namespace {

constexpr LONG DefaultWaitSeconds = 120;
constexpr LONG DefaultMaxSize = 64 * 1024 * 1024;
// PASSWORD=- reads the password from standard input.
constexpr char PasswordFromInput[] = "-";
constexpr char NoPasswordOnInput[] =
    "PASSWORD=- but standard input holds no password";
constexpr char PasswordHoldsNul[] =
    "PASSWORD=- but the password on standard input holds a NUL byte";
// Requests in flight at once: one by default, at most this many.
constexpr LONG MaxPipeline = 1024;
constexpr LONG LowestPort = 1;
constexpr LONG HighestPort = 65535;

struct FormName {
  std::string_view name;
  OutputForm form;
};
constexpr FormName FormNames[] = {{"wire", OutputForm::Wire},
                                  {"mbox", OutputForm::Mbox},
                                  {"files", OutputForm::Files},
                                  {"spool", OutputForm::Spool}};

// The form a FORMAT text names, or null.
const FormName* FindForm(const char* text) {
  for (const FormName& known : FormNames) {
    if (SameIgnoringCase(known.name, text)) return &known;
  }
  return nullptr;
}

bool PasswordFromStandardInput(const IPTR* args) {
  return args[UserNameSlot] != 0 && args[PasswordSlot] != 0 &&
         std::string_view(TextOf(args, PasswordSlot)) == PasswordFromInput;
}

}  // namespace

const char* TextOf(const IPTR* args, int slot) {
  return reinterpret_cast<const char*>(args[slot]);
}

LONG NumberOr(const IPTR* args, int slot, LONG absent) {
  return args[slot] != 0 ? *reinterpret_cast<const LONG*>(args[slot]) : absent;
}

const char* RefusedValue(const IPTR* args) {
  if (args[PortSlot] != 0) {
    LONG port = NumberOr(args, PortSlot, 0);
    if (port < LowestPort || port > HighestPort) {
      return "PORTNR must be from 1 to 65535";
    }
  }
  ServerAddress server = SplitServer(TextOf(args, NewsServerSlot));
  if (server.bad) {
    return "NEWSSERVER must be host, host:port, [address] or [address]:port";
  }
  if (server.port != 0 && args[PortSlot] != 0 &&
      NumberOr(args, PortSlot, 0) != server.port) {
    return ServerPortsDiffer;
  }
  if (NumberOr(args, TimeoutSlot, 0) < 0) return "TIMEOUT must not be negative";
  if (NumberOr(args, MaxSizeSlot, 0) < 0) return "MAXSIZE must not be negative";
  if (args[TlsSlot] != 0 && args[StartTlsSlot] != 0) {
    return "TLS and STARTTLS do not go together";
  }
  if (args[CaFileSlot] != 0 && args[TlsSlot] == 0 && args[StartTlsSlot] == 0) {
    return "CAFILE needs TLS or STARTTLS";
  }
  if (args[FormatSlot] != 0 && FindForm(TextOf(args, FormatSlot)) == nullptr) {
    return "FORMAT must be wire, mbox, files or spool";
  }
  bool toStandardOutput = TextOf(args, OutputFileSlot) == StandardOutputPath;
  if (FormOf(args) == OutputForm::Files) {
    if (args[AppendSlot] != 0) return "APPEND does not go with FORMAT=files";
    if (toStandardOutput) return "FORMAT=files needs a directory, not -";
  }
  if (FormOf(args) == OutputForm::Spool) {
    if (args[OnlyHeadersSlot] != 0) {
      return "ONLYHEADERS does not go with FORMAT=spool: a spool keeps whole "
             "articles";
    }
    if (args[AppendSlot] != 0) return "APPEND does not go with FORMAT=spool";
    if (toStandardOutput) return "FORMAT=spool needs a directory, not -";
    if (NamesGroup(TextOf(args, OutputFileSlot))) {
      return "FORMAT=spool takes the spool's root as OUTPUTFILE, without %g";
    }
  } else {
    if (args[ExpireSlot] != 0) return "EXPIRE needs FORMAT=spool";
    if (args[PostSlot] != 0) return "POST needs FORMAT=spool";
  }
  if (NumberOr(args, ExpireSlot, 0) < 0) return "EXPIRE must not be negative";
  if (args[AppendSlot] != 0 && toStandardOutput) {
    return "APPEND needs a file, not -";
  }
  return nullptr;
}

Credentials CopySettings(const IPTR* args, NntpClient& client) {
  ServerAddress server = SplitServer(TextOf(args, NewsServerSlot));
  client.server = server.host;
  client.port = args[TlsSlot] != 0 ? NntpsPort : NntpPort;
  client.useAuth = 0;
  if (server.port != 0) client.port = server.port;
  if (args[PortSlot] != 0) client.port = NumberOr(args, PortSlot, NntpPort);
  client.replyTimeout = WaitSeconds(args);
  client.maxSize =
      static_cast<uint64_t>(NumberOr(args, MaxSizeSlot, DefaultMaxSize));
  if (args[UserNameSlot] != 0) {
    client.user = TextOf(args, UserNameSlot);
    client.useAuth = 1;
  }
  // A password on the line, or from standard input, always wins.
  if (PasswordFromStandardInput(args)) {
    SecretLine read = ReadSecretLine(client.password);
    if (read == SecretLine::Read) return Credentials::Taken;
    // A NUL would end the password early in every C string that carries it.
    client.password =
        read == SecretLine::HoldsNul ? PasswordHoldsNul : NoPasswordOnInput;
    return Credentials::NoPassword;
  }
  if (args[UserNameSlot] != 0 && args[PasswordSlot] != 0) {
    client.password = TextOf(args, PasswordSlot);
    return Credentials::Taken;
  }
  NetrcCredentials found = ReadNetrc(NetrcPath(), client.server, client.user);
  if (found.outcome == NetrcOutcome::Refused) {
    client.password = std::move(found.reason);
    return Credentials::NetrcRefused;
  }
  if (found.outcome != NetrcOutcome::Found) return Credentials::Taken;
  if (client.useAuth == 0) {
    // Without a user name the entry must give both.
    if (!found.hasLogin || !found.hasPassword) return Credentials::Taken;
    client.user = found.login;
    client.useAuth = 1;
  }
  if (found.hasPassword) {
    client.password = std::move(found.password);
    return Credentials::FromNetrc;
  }
  return Credentials::Taken;
}

std::string UnreadableCaFile(const IPTR* args) {
  if (args[CaFileSlot] == 0) return {};
  const char* path = TextOf(args, CaFileSlot);
  File file;
  // Without waiting: a FIFO named as the file cannot hold the run up.
  FileResult read = file.OpenForReading(path, /*noWait=*/true);
  char first = 0;
  size_t got = 0;
  if (read.Ok()) read = file.Read(&first, 1, got);
  if (read.Ok()) return {};
  return "cannot read the CA file " + std::string(path) + ": " + read.Text();
}

void ConfigureConnection(const IPTR* args, NntpClient& client) {
  // STARTTLS makes the same checks as TLS, once the server agrees.
  TagItem tags[] = {
      {SBTC_WAIT_SECONDS, static_cast<IPTR>(WaitSeconds(args))},
      {SBTC_TLS, args[TlsSlot] != 0 ? 1 : 0},
      {SBTC_TLS_CAFILE, args[CaFileSlot]},
      {SBTC_TLS_PEER_NAME, reinterpret_cast<IPTR>(client.server.c_str())},
      {TAG_DONE, 0},
  };
  client.tagListForwarder.SocketBaseTags(tags);
}

void ForgetPassword(IPTR* args, NntpClient& client) {
  WipeSecret(client.password);
  if (args[PasswordSlot] != 0) {
    // The slot's text is the parser's own copy, alive until FreeArgs.
    char* text = const_cast<char*>(TextOf(args, PasswordSlot));
    WipeSecret(text, std::strlen(text));
  }
  // The calls the run made on its way here (the loader binding one on its
  // first use saves the vector registers, a string copy's bytes in them)
  // may have left copies in the stack below.
  ScrubStack();
}

bool ChooseFirstArticle(const IPTR* args, NntpClient& client) {
  if (client.articleCount == 0) {
    // An empty group's numbers may still say first 1, last 0, or nothing at
    // all: the range ends before it starts, whatever they say.
    if (client.lastArticle == UINT64_MAX) client.lastArticle = 0;
    client.currentArticle = client.lastArticle + 1;
    return false;
  }
  if (args[CountSlot] == 0) return true;
  auto back =
      static_cast<uint64_t>(static_cast<int64_t>(NumberOr(args, CountSlot, 0)));
  // As many as the group holds, or more: the whole group, from its first
  // number (below it lie numbers the server does not have).
  if (back >= client.articleCount) {
    client.currentArticle = client.firstArticle;
    return true;
  }
  client.currentArticle = client.lastArticle - back;
  return true;
}

size_t PipelineDepth(const IPTR* args) {
  LONG depth = NumberOr(args, PipelineSlot, 1);
  return static_cast<size_t>(std::clamp<LONG>(depth, 1, MaxPipeline));
}

LONG WaitSeconds(const IPTR* args) {
  return NumberOr(args, TimeoutSlot, DefaultWaitSeconds);
}

OutputForm FormOf(const IPTR* args) {
  if (args[FormatSlot] == 0) return OutputForm::Wire;
  const FormName* known = FindForm(TextOf(args, FormatSlot));
  return known != nullptr ? known->form : OutputForm::Wire;
}
