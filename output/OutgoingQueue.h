#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "output/SpoolLayout.h"
#include "state/Outcome.h"

// One posting waiting in the outgoing directory.
struct OutgoingPosting {
  std::string name;      // its file name in the directory
  int64_t modified = 0;  // its last change, in seconds since 1970
};

// The postings a reader wrote offline into ROOT/out.going, one article a
// file with LF line ends, and ROOT/out.going/rejects for those the server
// refused. Holds only the two paths; copies freely.
class OutgoingQueue {
 public:
  explicit OutgoingQueue(const SpoolLayout& layout)
      : directory(layout.OutgoingDirectory()),
        rejects(layout.RejectsDirectory()) {}

  // The regular files of the directory, oldest first (by the time of their
  // last change, then by name). Directories, symbolic links and names
  // starting with '.' (the temporary files of a rewrite) are skipped. A
  // missing directory holds no postings.
  //   "cannot read directory /x/spool/out.going: <system's text>"
  Outcome List(std::vector<OutgoingPosting>& postings) const;

  // The file's bytes, a symbolic link put there since List not followed:
  //   "cannot read posting /x/spool/out.going/n1: <system's text>"
  Outcome Read(const OutgoingPosting& posting, std::string& text) const;

  // Replaces the file with `text` in one step (a temporary file beside it,
  // synced and renamed). The new file keeps the posting's time of change,
  // so the postings keep their order.
  //   "cannot write posting /x/spool/out.going/n1: <system's text>"
  Outcome Rewrite(const OutgoingPosting& posting, std::string_view text) const;

  // Removes a posting the server took.
  //   "cannot remove posting /x/spool/out.going/n1: <system's text>"
  Outcome Remove(const OutgoingPosting& posting) const;

  // Moves a refused posting into the rejects directory under its own name,
  // or, when that is taken, its name plus ".1", ".2" ...: a file already
  // there is never replaced. `movedTo` gets the new path.
  //   "cannot move posting /x/spool/out.going/n1 to /x/spool/out.going/
  //    rejects: <system's text>"
  Outcome Reject(const OutgoingPosting& posting, std::string& movedTo) const;

  std::string PathOf(const OutgoingPosting& posting) const {
    return directory + '/' + posting.name;
  }

 private:
  std::string directory;
  std::string rejects;
};

// True when the header of `text` (its lines up to the first empty one)
// holds a Message-ID field, its name in any case.
bool HasMessageId(std::string_view text);

// `text` with the line "Message-ID: " `messageId` added as the last line of
// its header, in the line ends the text uses (CR LF when its first line
// ends so, LF otherwise). A text without an empty line is all header.
std::string WithMessageId(std::string_view text, std::string_view messageId);

// `text` ready to be sent after POST: each LF that is not already preceded
// by CR becomes CR LF, and a last line without its end gets one. A reader
// writes its postings with the dots of its lines doubled already, as they
// travel; since the client's sending of an article doubles them, a line
// that starts with two dots loses one here. A line with one dot alone
// before anything else (".", ".text") cannot have been doubled: it stays,
// and goes out doubled, so no line of a file ends the article early.
std::string PostingWireText(std::string_view text);

// The local part of the address in the From field of `text` (the part in
// angle brackets, or else the first word holding an "@"), with every byte
// that cannot stand in a Message-ID left out; empty when there is none.
// A posting's Message-ID is made from it when the run knows no address.
std::string PosterLocalPart(std::string_view text);
