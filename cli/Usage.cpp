#include "cli/Usage.h"

#include "cli/ArgumentTemplate.h"

std::string HelpText() {
  return std::string("usage: ngfetch ") + ArgumentTemplate + "\n" +
         R"(
Fetches the newest articles of newsgroups from a news server (NNTP) into
a file. /A: required, may be given by position; /K: KEY=value or KEY value;
/N: a decimal number; /S: a switch, the keyword alone. "ngfetch ?" reads
the arguments from a line of standard input. A file named like a keyword
("state") is given as OUTPUTFILE=state or ./state. A refused line names the
word it refused, and the keyword closest to it, on standard error.

  OUTPUTFILE=file      the file to write (replaced when it exists); %g in it stands for
                       the group's name (one file per group), %% for a %
  NEWSGROUP=groups     the group to fetch, or a list of groups and wildmat patterns
                       parted by commas (comp.lang.c,comp.os.*,!comp.os.ms*), fetched
                       one after another over one connection
  NEWSSERVER=host      host name, IPv4 or IPv6 address of the news server; host:port,
                       [v6address]:port and [v6address] too (default: $NNTPSERVER)
  USERNAME=name        log in with AUTHINFO USER/PASS as this user (default: none)
  PASSWORD=secret      the password for USERNAME; "-" reads it from standard input
  PORTNR=n             TCP port, 1 to 65535 (default 119, 563 with TLS); also PortNumber
  COUNTMSG=n           fetch the last minus n up to the last article: 0 the newest, 9 the
                       newest ten, the group's count or more the whole group (default 20)
  ONLYHEADERS          fetch and write the header blocks only
  PIPELINE=n           requests sent ahead of their replies, 1 to 1024 (default 1)
  TLS                  speak NNTP over TLS, checking the server's certificate
  CAFILE=file          with TLS or STARTTLS: trust only the certificates in this PEM file
                       (read before connecting: one that cannot be read fails the run)
  TIMEOUT=s            seconds the connection and each whole reply may take (default 120; 0: no bound)
  MAXSIZE=n            the largest article in bytes (default 67108864 = 64 MiB; 0: no limit)
  LOG=file             the log to append to (default: error.log beside the program); LOG= turns it off;
                       one that cannot be opened is said on standard error, and the run goes on
  QUIET                no progress line on a terminal
  STATE=file           remember per server, port and group the newest article fetched,
                       and fetch only what is newer (lines "SERVER PORT GROUP NUMBER")
  APPEND               add whole articles to OUTPUTFILE instead of replacing it
  FORMAT=form          wire (default: CR LF blocks as sent), mbox (one mboxrd message
                       each), files (OUTPUTFILE is a directory, one file per article) or
                       spool (OUTPUTFILE is the root of a news spool that slrn reads
                       offline: news/, .overview files, data/active, marks in data/state)
  STARTTLS             upgrade the plain connection to TLS (STARTTLS) before the login
  COMPRESS             compress the session (COMPRESS DEFLATE) when the server offers it
  EXPIRE=days          with FORMAT=spool: first remove the articles older than that from
                       every group of the spool, never a group's newest (default 0: none)
  POST                 with FORMAT=spool: first post the files in ROOT/out.going (taken:
                       removed; refused: moved to ROOT/out.going/rejects, the run fails)

Without PASSWORD the login and password for NEWSSERVER come from $NETRC or
~/.netrc (machine, login, password, default), which others must not be able
to read.

Examples:
  ngfetch out.txt local.test news.example.org COUNTMSG=10
  ngfetch h.txt comp.lang.c news.example.org ONLYHEADERS PIPELINE=64 TLS
  ngfetch out.txt local.private news.example.org USERNAME=ann PASSWORD=- LOG=fetch.log
  ngfetch $HOME/news.mbox comp.lang.c news.example.org STATE=$HOME/.ngfetch-state APPEND \
      FORMAT=mbox PIPELINE=64     (from cron: only the articles that are new)
  ngfetch '$HOME/news/%g.mbox' 'comp.lang.*,!comp.lang.java*' news.example.org \
      STATE=$HOME/.ngfetch-state APPEND FORMAT=mbox QUIET    (one mbox per group)
  ngfetch $HOME/spool 'comp.lang.c,comp.os.linux.*' news.example.org FORMAT=spool \
      PIPELINE=64 EXPIRE=14 POST QUIET    (a spool for slrn, read offline)

Exit status: 0 the fetch ran and every request got its reply; 1 a failure
(no connection, a refused login, a missing group, an output file that cannot
be written, a broken connection or article), said in one line on standard
error; with several groups each failed group is said in its line, the
others are fetched, and a pattern that matches no group fails the run too; 2 the command line was refused; 128 plus the signal's number when a
signal stopped the run.

The log: error.log beside the program, or, when that cannot be written,
$XDG_STATE_HOME/ngfetch/error.log ($HOME/.local/state/ngfetch/error.log);
one line per message, only ever appended to. See ngfetch(1).
)";
}

std::string VersionText() {
  return std::string("ngfetch ") + NGFETCH_VERSION + "\n";
}
