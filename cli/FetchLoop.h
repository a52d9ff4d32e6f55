#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "article/Article.h"
#include "article/ArticleHeader.h"
#include "cli/Progress.h"
#include "nntp/NntpClient.h"
#include "output/ArticleOutput.h"

// True for a status line (line end cut or not) with the code a server
// refuses with until the session logs in: 480.
bool AsksForLogin(std::string_view statusLine);

// What stands for a request that did not go out since the output holds
// its article already: nothing is read for it.
constexpr int32_t NotAsked = -1;

// A request sent ahead of its group's GROUP reply, its reply still unread.
struct AheadRequest {
  uint64_t number = 0;
  int32_t sent = 0;  // what the request returned, or NotAsked
};

// The articles the server's list of groups says the next group holds
// (`first` through `last`, `count` of them) and the first the run will
// ask for: its requests may go out behind its GROUP, before the reply.
struct AheadSpan {
  uint64_t count = 0;
  uint64_t first = 0;
  uint64_t last = 0;
  uint64_t from = 0;
};

// A group that follows in the session. `listed`: the server's list
// showed it, and `span` is what it is expected to fetch (none: nothing).
// `resumed`: its GROUP and the requests before `span->from` went out
// already, behind the group before.
struct AheadGroup {
  std::string_view name;
  bool listed = false;
  std::optional<AheadSpan> span;
  bool resumed = false;
};

// The groups that follow in the session, in their order: the first one's
// GROUP goes out right behind the last request; a listed group's requests
// go out behind its GROUP, and the next group's GROUP behind them.
struct Lookahead {
  std::vector<AheadGroup> groups;
  // The requests and GROUPs that went out ahead before this fetch.
  size_t underWay = 0;
  // GROUPs went out behind this group's requests sent ahead: it may ask
  // for nothing more, the articles behind those are left to the next run.
  bool closed = false;
};

// A GROUP sent behind the requests of the group before: 1 sent, 0 its
// name could not travel (logged); and the requests sent behind it.
// `unsent` is the rest of a listed group's span not yet asked for; no
// GROUP may go out behind a group with an unsent rest, or not listed.
struct SentAhead {
  std::string group;
  int32_t sent = 0;
  std::vector<AheadRequest> requests;
  bool listed = false;
  std::optional<AheadSpan> unsent;
};

// What a fetch of currentArticle through lastArticle came to.
struct FetchReport {
  uint64_t asked = 0;       // the numbers in the range
  bool wholeRange = false;  // all 2^64 numbers, which `asked` cannot hold
  uint64_t written = 0;     // the blocks written
  // The replies read to their end and counted, up to lastDone.
  uint64_t complete = 0;
  // The command whose reply the connection was lost in ("ARTICLE 7");
  // empty when it was lost between replies, or not at all.
  std::string lostIn;
  // Articles whose reply came to its end but gave no article: a broken
  // header, or larger than allowed. The first of them, and what it was.
  uint64_t failed = 0;
  uint64_t firstFailed = 0;
  FetchOutcome firstFailure = FetchOutcome::Taken;
  // Every number from the first up to lastDone got a complete reply (an
  // article, a refusal, or one read to its end that failed) and is in the
  // output as the output keeps it; anyDone is false while none did. After
  // an out-of-step session lastDone is the last number whose reply named
  // it: a refusal behind it may have been the stray line.
  bool anyDone = false;
  uint64_t lastDone = 0;
  // The first refusal that asked for a login (480), without its line end,
  // and the article it refused.
  std::string loginAsked;
  uint64_t loginAskedFor = 0;
  // The article the connection broke into and the lines of it that
  // arrived, when its block was written with them; 0 lines when none was.
  uint64_t cutShort = 0;
  size_t cutShortLines = 0;
  // The last reply whose status line named its number, how many replies
  // were complete then, and the refusals counted since.
  struct Named {
    bool any = false;
    uint64_t number = 0;
    uint64_t complete = 0;
    uint64_t refusedSince = 0;
  } named;
  // The GROUPs sent behind the last request (FetchArticles' `ahead`), in
  // their order, their replies to be read next.
  std::vector<SentAhead> ahead;
};

// How many numbers currentArticle through lastArticle holds: 0 for a range
// that ends before it starts, and also for the whole 64-bit range, the one
// count that does not fit.
uint64_t ArticlesToFetch(const NntpClient& client);

// Fetches currentArticle through lastArticle into `output` (header blocks
// alone when `headersOnly`), up to `depth` requests ahead of the replies
// (a window of 256 or more is topped up once half of it is answered).
// Replies are read and written strictly in order, one article held at a
// time. An article the output holds already (a spool's) is not asked for,
// and counts as done. The loop ends early when the connection is lost (the article it
// broke into is written as far as it got), when the output cannot be
// written, or on a break signal (the article it cut short is not written).
// `ahead` are the groups that follow: the first one's GROUP goes out right
// behind the last request, when more than one request may be under way,
// and behind it the requests of its span and the groups after it, as long
// as no more than `depth` requests and GROUPs are under way; a group that
// is not listed ends the chain. `sentBefore` are this group's requests sent so
// behind its own GROUP: a reply to one that is not the next of the range
// (the group changed since its span was known) is read and dropped. When
// no group follows, QUIT goes out behind the last request instead.
FetchReport FetchArticles(NntpClient& client, Article& article,
                          ArticleHeader& header, bool headersOnly, size_t depth,
                          ArticleOutput& output, Progress& progress,
                          const Lookahead& ahead = {},
                          const std::vector<AheadRequest>& sentBefore = {});

// Reads and drops the replies to `requests` (HEAD when `headersOnly`),
// unlogged: they were sent for a group whose fetch did not take them.
void DropReplies(NntpClient& client, bool headersOnly,
                 const std::vector<AheadRequest>& requests);

// When refusals follow the last reply that named its number, any of them
// may have been a stray line with its request's real reply behind it:
// ends the session with a judged QUIT (NntpClient::Quit), which finds such
// bytes whether they came already or come late. True when it did: the
// connection is then out of step and `report` back at its last named
// reply. A QUIT that is not answered changes nothing.
bool QuitFindsStray(NntpClient& client, FetchReport& report);

// When more commands follow in the session, refusals behind the last reply
// that named its number cannot be judged by QUIT: the mark stays at that
// reply, and the refused numbers behind it are asked again next time.
void KeepToLastNamed(FetchReport& report);
