// Whole download runs against a server whose reply stream is the fuzzer's:
// the bytes of the greeting, the GROUP reply and the articles, cut into
// pieces that arrive as receives of their own, over a socket pair into the
// real run with one or four requests in flight, articles or headers only.
// Properties: the run ends (the fuzzer's time-out catches one that hangs);
// it writes no more blocks than numbers it may ask for; when it succeeds,
// every block it wrote is an article (or header) the server sent whole, or
// the empty block of a refusal; the output is never far larger than what
// came in; the mark the run saves in its state never passes a number whose
// block is not whole in the output (a failed run may also pass an article
// whose reply came to its end broken: a prefix of what came behind its
// status line).
//
// With COMPRESS the replies after the greeting go through the inflating
// receive path: the harness offers COMPRESS DEFLATE and deflates the
// fuzzer's replies as a server does (or sends the fuzzer's bytes as the
// deflated stream itself: corrupt and cut streams); then the same session
// cut into pieces and sent whole must give the same status and output.
//
// Input: one byte of flags (bit 0 headers only, bit 1 four requests in
// flight, bit 2 COMPRESS, bit 3 the replies are the deflated stream as
// they stand, bits 4 to 7 the size of the pieces the deflated replies are
// cut into, 0 for whole), then the stream in the cut-point form of
// SplitInput.h. Two NUL bytes in the stream end a reply: the greeting goes
// out at once, reply k once the client has sent its k-th command.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/DownloadRun.h"
#include "fuzz/PieceWriter.h"
#include "fuzz/Require.h"
#include "fuzz/SplitInput.h"
#include "log/Log.h"
#include "nntp/ArticleRange.h"
#include "nntp/GroupReply.h"
#include "nntp/StatusLine.h"
#include "platform/Deflate.h"
#include "platform/TestHooks.h"

namespace {

constexpr size_t MaxStreamCuts = 24;
constexpr size_t CommandsBeforeCompression = 2;
// COUNTMSG=3: the run asks for at most four numbers.
constexpr size_t MostBlocks = 4;
constexpr std::string_view EmptyArticle = "\r\n.\r\n";
constexpr std::string_view EmptyHeader = "\r\n";
constexpr std::string_view DotLine = ".\r\n";
constexpr std::string_view ReplyEnd{"\0\0", 2};

// The stream cut at the fuzzer's points and at every reply end, without the
// reply ends; each piece waits for the commands that its reply answers.
struct Script {
  std::vector<std::string> replies;
  size_t size = 0;  // of all the replies
  std::vector<std::string_view> pieces;
  std::vector<size_t> commandsBefore;
};

// The deflated session: the greeting, the offer of COMPRESS DEFLATE and its
// 206, then each later reply of `plain` deflated (or, `raw`, as it stands),
// cut into pieces of `pieceSize` bytes (0: whole).
struct CompressedScript {
  std::vector<std::string> bytes;  // owns what the pieces view
  std::vector<std::string_view> pieces;
  std::vector<size_t> commandsBefore;
};

CompressedScript CompressedScriptOf(const Script& plain, bool raw,
                                    size_t pieceSize) {
  CompressedScript script;
  std::unique_ptr<Deflate> deflate = Deflate::Start();
  Require(deflate != nullptr, "a deflater can be made");
  script.bytes.push_back(plain.replies.empty() ? "" : plain.replies[0]);
  script.bytes.push_back(
      "101 Capability list:\r\nVERSION 2\r\nREADER\r\n"
      "COMPRESS DEFLATE\r\n.\r\n");
  script.bytes.push_back("206 compression active\r\n");
  for (size_t i = 1; i < plain.replies.size(); ++i) {
    std::string wire;
    if (raw) {
      wire = plain.replies[i];
    } else {
      Require(deflate->Compress(plain.replies[i], wire), "deflating works");
    }
    script.bytes.push_back(std::move(wire));
  }
  for (size_t reply = 0; reply < script.bytes.size(); ++reply) {
    std::string_view bytes = script.bytes[reply];
    size_t size = reply < 3 || pieceSize == 0 ? bytes.size() : pieceSize;
    do {
      script.pieces.push_back(bytes.substr(0, size));
      script.commandsBefore.push_back(reply);
      bytes.remove_prefix(std::min(size, bytes.size()));
    } while (!bytes.empty());
  }
  return script;
}

Script ScriptOf(const SplitInput& input) {
  Script script;
  size_t reply = 0;
  for (std::string_view chunk : input.chunks) {
    for (;;) {
      size_t end = chunk.find(ReplyEnd);
      script.pieces.push_back(chunk.substr(0, end));
      script.commandsBefore.push_back(reply);
      if (end == chunk.npos) break;
      chunk.remove_prefix(end + ReplyEnd.size());
      ++reply;
    }
  }
  // (Two NUL bytes that a cut point parts are no reply end.)
  script.replies.resize(reply + 1);
  for (size_t i = 0; i < script.pieces.size(); ++i) {
    script.replies[script.commandsBefore[i]] += script.pieces[i];
    script.size += script.pieces[i].size();
  }
  return script;
}

const std::string& OutputPath() {
  static const std::string path = [] {
    char pattern[] = "/tmp/ngfetch-session-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    Require(made != nullptr, "a scratch directory can be made");
    return std::string(made) + "/out.txt";
  }();
  return path;
}

// The run's state file, beside the output.
std::string StatePath() {
  return OutputPath().substr(0, OutputPath().rfind('/')) + "/state";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The number the state saved for the group, or nothing when it saved none.
std::optional<uint64_t> SavedMark() {
  std::string state = ReadFile(StatePath());
  size_t at = state.rfind(" g ");
  if (at == std::string::npos) return std::nullopt;
  uint64_t mark = 0;
  for (at += 3; at < state.size() && state[at] >= '0' && state[at] <= '9';
       ++at) {
    mark = mark * 10 + static_cast<uint64_t>(state[at] - '0');
  }
  return mark;
}

// The blocks of an output, each up to its end mark: a stored line never
// holds CR LF and is never a lone ".", so in articles the marks show where
// blocks end. A header's first line may be empty, so a CR LF in front of a
// header block may be an empty block or that line: such a run is taken as
// one block, which never counts more blocks than were written.
std::vector<std::string_view> Blocks(std::string_view output, bool headers) {
  std::vector<std::string_view> blocks;
  std::string_view end = headers ? "\r\n\r\n" : EmptyArticle;
  while (!output.empty()) {
    size_t at = output.find(end);
    size_t length = at == output.npos ? output.size() : at + end.size();
    Require(at != output.npos || (headers && output == EmptyHeader),
            "every block ends at its mark");
    blocks.push_back(output.substr(0, length));
    output.remove_prefix(length);
  }
  return blocks;
}

// The number the status line that ends just before `at` names with
// `code`, or nothing when the bytes there are no such line.
std::optional<uint64_t> NumberBefore(std::string_view stream, size_t at,
                                     std::string_view code) {
  if (at < 2 || stream.substr(at - 2, 2) != "\r\n") return std::nullopt;
  size_t start = stream.rfind("\r\n", at - 3);
  start = start == stream.npos ? 0 : start + 2;
  std::string_view line = stream.substr(start, at - 2 - start);
  if (!line.starts_with(code)) return std::nullopt;
  line.remove_prefix(code.size());
  uint64_t number = 0;
  size_t digits = 0;
  for (; digits < line.size() && line[digits] >= '0' && line[digits] <= '9';
       ++digits) {
    number = number * 10 + static_cast<uint64_t>(line[digits] - '0');
  }
  if (digits == 0 || digits > 19) return std::nullopt;
  if (digits < line.size() && line[digits] != ' ') return std::nullopt;
  return number;
}

// True when `sent` follows, in one reply, a status line that names
// `number` with `code`.
bool BehindItsStatus(const std::vector<std::string>& replies,
                     std::string_view sent, std::string_view code,
                     uint64_t number) {
  for (std::string_view reply : replies) {
    for (size_t at = reply.find(sent); at != reply.npos;
         at = reply.find(sent, at + 1)) {
      if (NumberBefore(reply, at, code) == number) return true;
    }
  }
  return false;
}

// True when `block` is what the server sent, whole, for article `number`:
// the bytes behind a status line that names it, or, for a reply that ended
// at the dot mark without a blank line, those bytes with the blank line the
// block adds.
bool CameWhole(std::string_view block, const std::vector<std::string>& replies,
               bool headers, uint64_t number) {
  if (block == (headers ? EmptyHeader : EmptyArticle)) return true;
  std::string_view code = headers ? "221 " : "220 ";
  std::string sent(block);
  if (headers) {
    sent.resize(sent.size() - EmptyHeader.size());
    sent += DotLine;
    return BehindItsStatus(replies, sent, code, number);
  }
  if (BehindItsStatus(replies, sent, code, number)) return true;
  if (!block.ends_with("\r\n\r\n.\r\n")) return false;
  sent.erase(sent.size() - EmptyArticle.size(), EmptyHeader.size());
  return BehindItsStatus(replies, sent, code, number);
}

// True when `block` is the start of what came behind a status line that
// names article `number`, closed by the end mark the output gives a reply
// that broke: an article (or header) whose header was broken.
bool CameBroken(std::string_view block, const std::vector<std::string>& replies,
                bool headers, uint64_t number) {
  std::string_view end = headers ? EmptyHeader : EmptyArticle;
  if (!block.ends_with(end)) return false;
  std::string_view sent = block.substr(0, block.size() - end.size());
  return BehindItsStatus(replies, sent, headers ? "221 " : "220 ", number);
}

// The first number the run asks for: what its GROUP reply, the first line
// of the reply after the greeting, makes of COUNTMSG=3.
GroupCounters CountersOf(const std::vector<std::string>& replies) {
  if (replies.size() < 2) return {};
  std::string_view group = replies[1];
  return ReadGroupCounters(group.substr(0, group.find("\r\n") + 2), {});
}

uint64_t FirstNumber(const std::vector<std::string>& replies) {
  if (replies.size() < 2) return 0;
  GroupCounters counters = CountersOf(replies);
  // Three back or more than the group holds: the whole group, from its
  // first number.
  if (counters.articleCount != 0 && counters.articleCount <= 3) {
    return counters.firstArticle;
  }
  return counters.lastArticle - std::min<uint64_t>(3, counters.articleCount);
}

// With one request in flight each reply of the script answers one request:
// true when the empty block of `number` is what the reply to its request
// gives, a refusal that is that reply's one line (or an empty article), or
// no request at all for a number outside the group. A stray refusal with
// the real reply behind it is neither.
bool EmptyBlockAnswers(const std::vector<std::string>& replies, bool headers,
                       uint64_t first, uint64_t number) {
  GroupCounters counters = CountersOf(replies);
  auto asked = [&](uint64_t n) {
    return InGroupRange(n, counters.firstArticle, counters.lastArticle) &&
           (headers || counters.articleCount != 0);
  };
  if (!asked(number)) return true;
  size_t reply = 2;
  for (uint64_t n = first; n < number; ++n) reply += asked(n) ? 1 : 0;
  if (reply >= replies.size()) return false;
  std::string_view answer = replies[reply];
  size_t lineEnd = answer.find("\r\n");
  if (lineEnd == answer.npos) return false;
  std::string_view line = answer.substr(0, lineEnd + 2);
  ReplyFit fit = FitOfReply(line, headers ? 221 : 220, number);
  return fit == ReplyFit::Data || (fit == ReplyFit::Refusal && line == answer);
}

// One run of the program against the pieces; its status, output and the
// mark it saved.
struct Ran {
  int status;
  std::string output;
  std::optional<uint64_t> mark;
};

Ran RunSession(const std::vector<std::string_view>& pieces,
               const std::vector<size_t>& commandsBefore, bool headers,
               bool pipelined, bool compress) {
  int ends[2];
  Require(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0,
          "socketpair works");
  Require(fcntl(ends[1], F_SETFL, O_NONBLOCK) == 0,
          "the writer's end is non-blocking");
  // The run closes its socket when it ends; the writer keeps watching the
  // same connection through the first end.
  SetConnectionForTest(dup(ends[0]));
  LogFilePath.clear();
  std::vector<std::string> line = {
      OutputPath(),          "g",
      "127.0.0.1",           "COUNTMSG=3",
      "TIMEOUT=5",           pipelined ? "PIPELINE=4" : "PIPELINE=1",
      "STATE=" + StatePath()};
  if (headers) line.push_back("ONLYHEADERS");
  if (compress) line.push_back("COMPRESS");
  SetArgumentsForTest(line);
  unlink(OutputPath().c_str());
  unlink(StatePath().c_str());
  int status;
  {
    // CAPABILITIES and COMPRESS go out plain, the rest deflated.
    PieceWriter writer(ends[1], ends[0], pieces, commandsBefore,
                       compress ? CommandsBeforeCompression : SIZE_MAX);
    status = DownloadRun();
  }
  ClearArgumentsForTest();
  ::close(ends[0]);
  ::close(ends[1]);
  return {status, ReadFile(OutputPath()), SavedMark()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool headers = (data[0] & 1) != 0;
  const bool pipelined = (data[0] & 2) != 0;
  const bool compress = (data[0] & 4) != 0;
  const bool raw = (data[0] & 8) != 0;
  const size_t pieceSize = data[0] >> 4;
  SplitInput input(data + 1, size - 1, MaxStreamCuts, false);
  Script script = ScriptOf(input);
  int status;
  std::string output;
  std::optional<uint64_t> mark;
  if (!compress) {
    Ran ran = RunSession(script.pieces, script.commandsBefore, headers,
                         pipelined, false);
    status = ran.status;
    output = std::move(ran.output);
    mark = ran.mark;
  } else {
    CompressedScript cut = CompressedScriptOf(script, raw, pieceSize);
    Ran ran =
        RunSession(cut.pieces, cut.commandsBefore, headers, pipelined, true);
    CompressedScript whole = CompressedScriptOf(script, raw, 0);
    Ran once = RunSession(whole.pieces, whole.commandsBefore, headers,
                          pipelined, true);
    Require(ran.status == once.status && ran.output == once.output &&
                ran.mark == once.mark,
            "a deflated session gives the same run however it is cut");
    status = ran.status;
    output = std::move(ran.output);
    mark = ran.mark;
    // The plain text of a stream the fuzzer deflated itself is unknown.
    if (raw) {
      Require(status == 0 || status == 1, "a run ends with status 0 or 1");
      Require(Blocks(output, headers).size() <= MostBlocks,
              "no more blocks than numbers the run may ask for");
      return 0;
    }
  }

  Require(status == 0 || status == 1, "a run ends with status 0 or 1");
  std::vector<std::string_view> blocks = Blocks(output, headers);
  Require(blocks.size() <= MostBlocks,
          "no more blocks than numbers the run may ask for");
  Require(output.size() <= script.size + MostBlocks * EmptyArticle.size(),
          "the output is never larger than what came in, and its marks");
  // With every request in flight at once the replies are one stream to the
  // client: a status line may begin in one piece of the script and end in
  // the next.
  std::vector<std::string> replies = script.replies;
  if (pipelined) {
    std::string stream;
    for (const std::string& reply : script.replies) stream += reply;
    replies.push_back(std::move(stream));
  }
  // Block k is the article numbered k after the first.
  const uint64_t first = FirstNumber(script.replies);
  uint64_t number = first;
  for (std::string_view block : blocks) {
    // Where header blocks part cannot be told from here on, nor then
    // which number each is.
    if (headers && block.starts_with(EmptyHeader) && block != EmptyHeader) {
      break;
    }
    bool whole = CameWhole(block, replies, headers, number);
    Require(whole || status != 0,
            "a run that succeeds writes only articles that came whole, "
            "each behind the status line of its own number");
    if (mark && number <= *mark) {
      Require(
          whole || (status != 0 && CameBroken(block, replies, headers, number)),
          "the saved mark passes only articles whole in the output");
      bool empty = block == (headers ? EmptyHeader : EmptyArticle);
      Require(pipelined || !empty ||
                  EmptyBlockAnswers(script.replies, headers, first, number),
              "the saved mark passes a refusal only when it answered the "
              "request");
    }
    ++number;
  }
  if (mark && *mark >= first && !(headers && number <= *mark)) {
    Require(*mark - first < blocks.size(),
            "the saved mark passes no number without its block");
  }
  return 0;
}
