#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "article/Article.h"
#include "article/ArticleHeader.h"
#include "nntp/ActiveList.h"
#include "nntp/Forwarders.h"
#include "nntp/ReceivedBytes.h"
#include "platform/BsdSocket.h"

// The news service's port, and the port of news over TLS.
constexpr int32_t NntpPort = 119;
constexpr int32_t NntpsPort = 563;

// What the last ReadArticle or ReadHeader came to.
enum class FetchOutcome {
  Taken,        // the whole article (or header) arrived
  Refused,      // the server refused it (a 4xx or 5xx reply, such as 423)
  NotSent,      // the number lies outside the group: nothing was asked
  HeaderError,  // the reply was read to its end, but its header is broken
  TooLarge,     // the reply was read to its end, but it exceeded maxSize
  Lost,         // the connection is of no further use (see lostBecause)
};

// Why the connection became of no further use.
enum class ConnectionLoss {
  None,
  Closed,         // the server closed it
  ReceiveFailed,  // a receive failed
  TimedOut,       // a reply took longer than replyTimeout
  Interrupted,    // a break signal arrived
  OutOfStep,      // a reply did not belong to its command
  Corrupt,        // the compressed stream could not be inflated
};

// Where the last Connect stopped.
enum class ConnectFailure {
  None,
  NoLibrary,        // the socket library is missing
  NoAddress,        // the server's name does not resolve
  NoSocket,         // no socket could be made
  NotReached,       // no address took the connection (Errno() says why)
  Tls,              // the TLS handshake or the certificate check failed
  NoGreeting,       // the greeting did not come (lostBecause says why)
  GreetingRefused,  // the greeting was negative (it is in replyBuffer)
  NoStartTls,       // the server does not list STARTTLS, or did not answer
  StartTlsRefused,  // STARTTLS was not answered with 382 (in replyBuffer)
};

// One connection to one news server: its own handle on the socket library,
// the socket, the connection and login settings, the poster settings and the
// counters of the selected group. The handle is opened by the constructor
// and closed by the destructor; the socket is closed by the caller, after a
// successful Connect, with shutdown and CloseSocket through socketBase.
class NntpClient {
 public:
  NntpClient();
  ~NntpClient();
  NntpClient(const NntpClient&) = delete;
  NntpClient& operator=(const NntpClient&) = delete;

  // 1 when the connection is open and the greeting begins with '2', else 0.
  // Tries every address that `server` resolves to, in the resolver's order.
  // Logs "fail openlib", "fail gethostbyname", "fail socket" or "fail connet",
  // or "fail tls" and the reason when the socket library speaks TLS and the
  // server's handshake or certificate fails; a greeting that cannot be read
  // or is negative fails without a message (the socket then stays open).
  int32_t Connect();

  // Sends AUTHINFO USER and AUTHINFO PASS when useAuth is set. 1 when the
  // caller may go on (no login wanted, a 281 to the user name alone, or the
  // password accepted with a 2xx reply), 0 after a failure that has been
  // logged: the server's reply, "fail send username" or
  // "fail send password".
  int32_t Login();

  // Selects `name` and stores the counters of the reply. 1 when the reply
  // begins with '2' and is at least 5 characters long ("Lats = 0" is logged
  // for an empty group), 0 otherwise after logging the reply or
  // "fail GROUP".
  int32_t Group(std::string_view name);
  // Group in its two halves, for a GROUP sent behind requests whose
  // replies are still to be read: SendGroup sends it (0 after "fail GROUP"
  // when the name cannot travel, nothing sent), and ReadGroup, once every
  // reply before it has been read, reads its reply as Group does.
  int32_t SendGroup(std::string_view name);
  int32_t ReadGroup();

  // The article named by `messageId` (without angle brackets), or by
  // currentArticle when it is null. Failures give the article as far as it
  // got: empty, partly filled, or in state Failed after a header error.
  Article GetArticle(const char* messageId);

  // The header block of article currentArticle; empty or partly filled on
  // failure ("fail LHave", "fail head" or the server's reply is logged).
  ArticleHeader GetHeader();

  // GetArticle by number and GetHeader in two halves, so that requests can
  // be sent ahead of their replies. A request sends its command when
  // currentArticle passes the range test and returns 1, else 0 without a
  // message; the read half takes that result, logs what the whole fetch
  // would log, and reads the reply of the oldest request still unread.
  // currentArticle must hold that request's number again when it is read.
  //
  // A reply is taken only when its status line is three digits followed by
  // a blank or the line end and the code fits the command: 220 (221 for
  // HEAD) naming the number asked, or a 4xx or 5xx refusal. Anything else
  // puts the connection out of step: it is then lost ("fail out of step").
  // A broken header is logged as "fail header", and an article that grows
  // past maxSize bytes as "fail MAXSIZE"; both come back empty or as far
  // as they got, and the rest of their reply is read and dropped. The
  // outcome is left in lastFetch.
  int32_t RequestArticle();
  Article ReadArticle(int32_t sent);
  int32_t RequestHeader();
  ArticleHeader ReadHeader(int32_t sent);
  // ReadArticle and ReadHeader into a block the caller keeps from one reply
  // to the next. It is recycled first, so a run of small articles reuses
  // its room instead of allocating it anew.
  void ReadArticleInto(int32_t sent, Article& article);
  void ReadHeaderInto(int32_t sent, ArticleHeader& header);
  // Reads the reply to a request for article `number` (HEAD when
  // `headersOnly`) and drops it unlogged: a refusal, or the article read
  // to its dot mark. A reply that fits no such request puts the connection
  // out of step ("fail out of step"); nothing is read when `sent` is 0.
  void DropReply(int32_t sent, uint64_t number, bool headersOnly);

  // Asks for the server's capabilities (CAPABILITIES) and leaves the lines
  // of the list, without their line ends, in `lines`. 1 when the list came
  // (101); 0 otherwise, with nothing logged. A list longer than 64 kB is
  // cut there.
  int32_t Capabilities(std::vector<std::string>& lines);

  // Upgrades the connection with STARTTLS: the server must list it among its
  // capabilities and answer 382; then the TLS handshake makes the checks of
  // the socket library's TLS settings. Whatever came behind the 382 line is
  // dropped unread. 1 when the session goes on inside TLS; 0 after logging
  // "no STARTTLS", the server's reply, or "fail tls" and the reason
  // (connectFailure says which).
  int32_t StartTls();

  // Switches the connection to COMPRESS DEFLATE when the server lists it:
  // from its 206 reply on, every byte both ways is deflated. 1 when it is
  // on; 0 when the server does not offer it ("no COMPRESS" logged) or
  // refuses it (its reply logged): the session goes on uncompressed.
  int32_t Compress();

  // Sends QUIT when the connection is still in step and QUIT has not gone
  // out yet, and waits at most a second for its reply, which is not looked
  // at. With `judged`, when no other reply is awaited, QUIT is sent as any
  // command (bytes already received put the session out of step), and a
  // reply that is neither 205 nor a refusal is bytes that came late behind
  // the last reply: the connection is then out of step too ("fail out of
  // step" logged, the line left in replyBuffer). Nothing else is logged.
  void Quit(bool judged = false);
  // Sends QUIT at once, behind the requests still in flight, as Quit would
  // once their replies were read: the server's close then pushes out the
  // end of the last reply without waiting for an acknowledgement. Quit
  // later reads its reply in place of sending it; judged, only 205 (or the
  // server's close) leaves the session in step, since a refusal there is
  // a stray line that came behind the last reply. Nothing is sent when
  // QUIT has gone out, or the connection is lost or found out of step.
  void QuitBehind();

  // Sends LIST and copies the reply, status line and final "." line
  // included, byte for byte into the file `fileName` (mode "w+": created or
  // emptied). 1 when the list was read to its dot mark; 0 when the status
  // does not begin with '2' (the file is left empty, nothing logged), when
  // the connection ended first (six empty receives in a row; the file keeps
  // what arrived), or when the file cannot be opened ("fail dump file"
  // logged, nothing sent).
  int32_t ListGroups(const char* fileName);

  // Sends LIST ACTIVE with `wildmat` as its argument (none when it is
  // empty) and reads the list into `list`. A server that refuses the
  // argument (501, 503) is asked again with plain LIST ACTIVE, as is every
  // server when the wildmat cannot travel in one command line. 1 when a
  // list came to its dot mark; 0 when the server refused the list (its
  // reply logged), when the list passed 64 MB ("fail LIST ACTIVE"), or when
  // the connection was lost: a reply that ended early ("fail LIST ACTIVE"),
  // or a status line or a group line that does not fit ("fail out of
  // step"). Each of the two last leaves connectionLost set.
  int32_t ListActive(std::string_view wildmat, ActiveList& list);

  // Sends LIST NEWSGROUPS with `wildmat` as its argument (none when it is
  // empty, or when it cannot travel in one command line) and leaves the
  // groups' descriptions in `groups`, in the server's order: each line's
  // name, then behind the run of blanks (TABs or spaces) that follows it
  // the rest of the line, which may be empty. Names nntp/GroupName.h
  // refuses are left out. 1 when the list came to its dot mark; 0 when the
  // server refused it (any 4xx or 5xx, as a 503 from a server that keeps no
  // descriptions; nothing logged, the session in step: the groups just go
  // without descriptions), when the list passed 64 MB ("fail LIST
  // NEWSGROUPS"), or when the connection was lost: a reply that ended early
  // ("fail LIST NEWSGROUPS") or a status line that does not fit ("fail out
  // of step"), each leaving connectionLost set.
  int32_t ListNewsgroups(std::string_view wildmat,
                         std::vector<GroupDescription>& groups);

  // Sends STAT for currentArticle and writes the reply, line end included,
  // into "Vemb2.txt" in the current directory (mode "w+", so every call
  // empties it first). 1 when a reply was received and written, whatever
  // its status; 0 after "fail dump file" (nothing sent), "no LHave" or
  // "fail stat".
  int32_t StatArticle();

  // Selects `newsgroup`, then posts `article`'s Subject, References and body
  // under a generated header set; moves the body's read position to its
  // end. Nothing after the GROUP exchange is sent when the header has no
  // Subject. The server's answers to POST and to the article are not looked
  // at. Always 0; failures show only in the log ("fail Group()",
  // "problem z wysy\xb3\xb1k\xb1").
  int32_t Post(const char* newsgroup, Article& article);

  // Posts `text`, an article as written (header lines, the empty line, the
  // body, in CR LF lines, without the dot mark), as it stands: POST, and on
  // the server's 340 the text with each line's leading dot doubled, then the
  // dot mark. Gives the server's final code: 240 when it took the article,
  // its 4xx or 5xx when it refused POST (440) or the article (441 ...), the
  // reply logged; 0 when the connection was lost ("fail POST") or a reply
  // did not fit POST or bytes came that nothing asked for ("fail out of
  // step"), connectionLost then set. `articleWent` says whether the text
  // went out (after a 340), so a refusal of POST tells from one of the
  // article.
  int32_t PostText(std::string_view text, bool& articleWent);

  // A new Message-ID in angle brackets from CurrentTime(), the low 16 bits of
  // NextRandom(), the local part of email and the server name (or a
  // placeholder domain when server is empty).
  std::string GenerateMessageId() const;

  // The exchange every operation follows.
  // Sends a command whole, which awaits a reply; the result is not examined.
  // When no reply is awaited, bytes already received put the session out
  // of step first (see CheckInStep), and the command is not sent.
  void SendCommand(std::string_view command);
  // Sends text that awaits no reply of its own (the lines of a posting).
  void SendText(std::string_view text);
  // Reads one status line, line end kept, into replyBuffer and puts a NUL
  // behind it. A line longer than `limit` bytes is cut there and the rest of
  // it is read and dropped. Bytes behind the line end stay for
  // ReceiveData. Returns the length, or -1 on a receive failure, which
  // includes a server that closes before the line's end.
  int32_t ReceiveStatusLine(int32_t limit);
  // Next bytes of the reply into `buffer` (at most `limit`), those left
  // behind the status line first. 0 when the server closed, -1 on failure.
  int32_t ReceiveData(char* buffer, int32_t limit);
  // Ends a reply and hands back the bytes received behind its end: the
  // start of the next reply when one is awaited (its bound starts now),
  // otherwise bytes no command asked for, which CheckInStep finds.
  void EndReply(std::string_view rest);
  // True while the session is in step. With no reply awaited, any byte
  // already received answers no command: the server is out of step with
  // its commands, so the connection is lost (OutOfStep, "fail out of step"
  // logged) and the first line of those bytes is left in replyBuffer.
  // Looks only at what has arrived; never waits.
  bool CheckInStep();

  SocketLibrary* socketBase = nullptr;
  SyslogForwarder syslogForwarder;
  TagListForwarder tagListForwarder;
  int32_t sock = -1;
  std::string server;
  int32_t port = NntpPort;
  int32_t useAuth = 0;
  std::string user;
  std::string password;
  std::string fullName;
  std::string email;
  std::string recipient;
  std::string organization;
  std::string charset = "iso-8859-2";
  std::string groupInfo;
  uint64_t articleCount = 0;
  uint64_t firstArticle = 0;
  uint64_t lastArticle = 0;
  uint64_t currentArticle = 0;
  // Seconds a reply may take from the first wait for it (once its command
  // went out, or, when several are in flight, once the reply before it
  // ended) to its end mark, and the greeting likewise; 0: no bound.
  int32_t replyTimeout = 0;
  // The largest article, in bytes behind its status line up to its final
  // "." line, that ReadArticle and ReadHeader take; 0: no bound.
  uint64_t maxSize = 0;
  FetchOutcome lastFetch = FetchOutcome::Taken;
  ConnectFailure connectFailure = ConnectFailure::None;
  // Set once a receive has failed, timed out or been interrupted, the
  // server has closed while a reply was expected, or a reply did not belong
  // to its command. The connection is then of no further use: nothing more
  // is sent, and every later status receive fails.
  bool connectionLost = false;
  ConnectionLoss lostBecause = ConnectionLoss::None;
  // The first word of the last command sent ("GROUP", "COMPRESS"), which
  // says what the session was waiting for when it was lost.
  std::string lastCommand;

  // Marks the connection lost for `reason`, unless it already is.
  void LoseConnection(ConnectionLoss reason);

 private:
  // Sends a command that awaits a reply, unchecked.
  void SendAwaited(std::string_view command);
  // Reads the greeting on a fresh connection: 1 when it begins with '2'.
  int32_t ReadGreeting();
  // One receive from the socket within the current reply's bound; a
  // failure, a time-out, a break signal or the server's close loses the
  // connection.
  int32_t Receive(char* buffer, int32_t limit);
  // The bound of the reply awaited next starts with its first wait.
  void StartReplyClock();
  // ReadArticle for a request that asked for article `number` (0: by
  // message-id, when any number may come back).
  void ReadArticleOf(int32_t sent, uint64_t number, Article& article);

  bool quitSent = false;
  bool quitInFlight = false;  // sent by QuitBehind, its reply still unread
  ReceivedBytes unread;       // received behind a status line, not handed out
  uint32_t repliesAwaited = 0;  // commands sent whose status line is unread
  uint64_t repliesStarted = 0;  // status lines read (or begun) so far
  std::chrono::steady_clock::time_point replyDeadline{};
  bool replyClockDue = false;  // the deadline is set at the next wait
};
