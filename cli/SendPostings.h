#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "nntp/NntpClient.h"
#include "output/OutgoingQueue.h"

// What sending the postings a reader wrote offline came to.
struct PostingReport {
  size_t sent = 0;      // taken by the server, and removed
  size_t rejected = 0;  // refused after the article, moved to rejects/
  size_t left = 0;      // still in the queue: refused POST, a lost session
  // Lines for the terminal, without the program's prefix: each refusal with
  // the server's reply, and the failure that stopped the sending.
  std::vector<std::string> said;
  // False when a posting was refused or could not be handled, or the
  // connection was lost: the run then ends with a failure.
  bool ok = true;
};

// Sends every posting of `queue`, oldest first, each with PostText as it
// was written. A posting without a Message-ID gets one from the client's
// generator, written into its file before it goes out, so that a posting
// sent again after a lost connection carries the same ID and the server
// refuses the second copy instead of taking it twice. 240: the file is
// removed. A refusal of the article: the file moves to rejects/. A refusal
// of POST itself (440 and the like): the postings stay for the next run,
// and nothing more is sent. A lost connection leaves the posting it broke
// into where it is and ends the sending, as does a file that cannot be
// read, rewritten, removed or moved ("fail out.going" logged).
PostingReport SendPostings(NntpClient& client, const OutgoingQueue& queue);
