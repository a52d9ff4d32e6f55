#pragma once

#include <string>
#include <vector>

// Two independent mail readers run over an mbox file: Python's mailbox
// module and formail (Debian's procmail). Each says whether it is there, so
// that a test can skip without it.

constexpr const char* PythonProgram = "/usr/bin/python3";
constexpr const char* FormailProgram = "/usr/bin/formail";

bool HavePython();
bool HaveFormail();

// One message as Python's mailbox.mbox reads it.
struct MailboxMessage {
  std::string fromLine;   // "From " and the rest of the line, no LF
  std::string message;    // the bytes between that line and the next message
  std::string messageId;  // the Message-ID field as the email module parses it
};

// Every message Python's mailbox module finds in the file at `path`, in
// order.
std::vector<MailboxMessage> PythonMailbox(const std::string& path);

// The pieces formail -s cuts the file at `path` into, in order, each its
// "From " line, the message and the empty line that ends it. The pieces
// are written to files in `workDirectory` on the way.
std::vector<std::string> FormailPieces(const std::string& path,
                                       const std::string& workDirectory);
