#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The local INN server that scripts/newsserver runs, as the lines of
// `scripts/newsserver env` describe it, and INN's own tools for what it
// holds: the group index (tdx-util), the history (grephistory) and the spool
// (sm). They read the server's files directly, so nothing they report has
// passed through the program's parser.
class InnServer {
 public:
  // From NEWSSERVER_HOST and the other variables of `scripts/newsserver
  // env`; nothing when NEWSSERVER_HOST is not set.
  static std::optional<InnServer> FromEnvironment();

  // An article of the seed, as the manifest lists it.
  struct Seeded {
    uint64_t number = 0;
    std::string messageId;  // with its angle brackets
    std::string tag;        // what is awkward about it
  };

  // One group as the server's index holds it: the counters of a GROUP reply
  // and the storage token of every article, by number.
  struct GroupState {
    uint64_t count = 0;
    uint64_t low = 0;
    uint64_t high = 0;
    std::map<uint64_t, std::string> tokens;
    bool operator==(const GroupState&) const = default;
  };

  // The seeded articles of `group` in number order.
  std::vector<Seeded> SeededArticles(const std::string& group) const;

  // Empty counters when the group is unknown to the index.
  GroupState Group(const std::string& group) const;

  // The storage token of `messageId` (angle brackets included); empty when
  // the history does not know it.
  std::string TokenOf(const std::string& messageId) const;

  // Posts an article to `group` in a session of its own, under a new
  // Message-ID that starts with `idPrefix`, and waits, within a bound,
  // until the history holds it: its Message-ID, or nothing when the server
  // refused it or did not file it in time. `body` is in CR LF lines,
  // leading dots doubled, without the dot mark.
  std::optional<std::string> Post(const std::string& group,
                                  const std::string& subject,
                                  const std::string& body,
                                  const std::string& idPrefix) const;

  // The stored article in the form it travels in: CR LF line ends, leading
  // dots doubled, ".\r\n" at the end (sm -R). With `headerOnly`, only its
  // header lines, each with CR LF (sm -R -H).
  std::string Stored(const std::string& token, bool headerOnly) const;

  // The server's active file, as it is now.
  std::string ActiveFile() const;

  // The article of `group` whose Subject holds `token`, as the server
  // gives it (LF line ends, leading dots undone), found with XPAT; empty
  // when no article or several hold it. A posting is filed at once, but
  // the search is tried again within a bound.
  std::string ArticleWithSubject(const std::string& group,
                                 const std::string& token) const;

  std::string host;
  int port = 0;
  std::string user;
  std::string password;
  std::string manifest;
  std::string innBin = "/usr/lib/news/bin";
  int tlsPort = 0;  // 0: no TLS reader
  std::string caFile;
};
