#include "tests/support/MailReaders.h"

#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "tests/support/Bytes.h"
#include "tests/support/ToolOutput.h"

namespace {

// Prints, for each message, the lengths of its "From " line (without
// "From "), its bytes and its Message-ID, then those three.
constexpr const char* ReadBackScript = R"(
import mailbox, sys
box = mailbox.mbox(sys.argv[1], create=False)
out = sys.stdout.buffer
for key in box.iterkeys():
    raw = box.get_bytes(key)
    message = box.get_message(key)
    sender = message.get_from().encode('latin-1')
    ident = (message['Message-ID'] or '').encode('latin-1', 'replace')
    out.write(b'%d %d %d\n' % (len(sender), len(raw), len(ident)))
    out.write(sender + raw + ident)
)";

}  // namespace

bool HavePython() { return access(PythonProgram, X_OK) == 0; }
bool HaveFormail() { return access(FormailProgram, X_OK) == 0; }

std::vector<MailboxMessage> PythonMailbox(const std::string& path) {
  std::string text = ToolOutput(PythonProgram, {"-c", ReadBackScript, path});
  std::vector<MailboxMessage> messages;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    size_t fromLength = 0, rawLength = 0, idLength = 0;
    std::istringstream sizes(text.substr(at, end - at));
    sizes >> fromLength >> rawLength >> idLength;
    at = end + 1;
    MailboxMessage read;
    read.fromLine = "From " + text.substr(at, fromLength);
    read.message = text.substr(at + fromLength, rawLength);
    read.messageId = text.substr(at + fromLength + rawLength, idLength);
    at += fromLength + rawLength + idLength;
    messages.push_back(read);
  }
  return messages;
}

std::vector<std::string> FormailPieces(const std::string& path,
                                       const std::string& workDirectory) {
  ToolOutput("/bin/sh", {"-c",
                         "cd \"$0\" && rm -f piece.* && \"$1\" -s sh -c "
                         "'cat > piece.$FILENO' < \"$2\"",
                         workDirectory, FormailProgram, path});
  std::vector<std::string> pieces;
  for (;;) {
    char name[32];
    std::snprintf(name, sizeof name, "/piece.%03zu", pieces.size());
    std::optional<std::string> piece = ReadFileBytes(workDirectory + name);
    if (!piece) return pieces;
    pieces.push_back(*piece);
  }
}
