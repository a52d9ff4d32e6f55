#include <cstddef>
#include <ctime>
#include <string>

#include "article/ParseResult.h"
#include "log/Log.h"
#include "nntp/Buffers.h"
#include "nntp/Clock.h"
#include "nntp/NntpClient.h"

namespace {

constexpr const char* monthNames[12] = {"Jan", "Feb", "Mar", "Apr",
                                        "May", "Jun", "Jul", "Aug",
                                        "Sep", "Oct", "Nov", "Dec"};

// The header lines of a posting, in the order they go out.
enum HeaderSlot {
  FromSlot,
  DateSlot,
  SubjectSlot,
  OrganizationSlot,
  MessageIdSlot,
  NewsreaderSlot,
  ToSlot,
  NewsgroupsSlot,
  ReferencesSlot,
  MimeVersionSlot,
  ContentTypeSlot,
  TransferEncodingSlot,
  NoArchiveSlot,
  HeaderSlotCount
};

// A slot this short holds no header line (only an absent References field
// leaves one so).
constexpr size_t EmptySlotLength = 2;

std::string TwoDigits(int value) {
  value = (value % 100 + 100) % 100;
  return {static_cast<char>('0' + value / 10),
          static_cast<char>('0' + value % 10)};
}

// "05 Mar 24 07:05:03 GMT" and CR LF, in UTC.
std::string DateText(std::time_t now) {
  std::tm utc{};
  if (const std::tm* parts = std::gmtime(&now)) utc = *parts;
  return TwoDigits(utc.tm_mday) + " " + monthNames[utc.tm_mon] + " " +
         TwoDigits(utc.tm_year + 1900) + " " + TwoDigits(utc.tm_hour) + ":" +
         TwoDigits(utc.tm_min) + ":" + TwoDigits(utc.tm_sec) + " GMT\r\n";
}

}  // namespace

int32_t NntpClient::Post(const char* newsgroup, Article& article) {
  if (Group(newsgroup) == 0) {
    LogMessage("fail Group()");
    return 0;
  }

  std::string slots[HeaderSlotCount];
  slots[FromSlot] =
      "From: " + email + (fullName.empty() ? "\r\n" : "(" + fullName + ")\r\n");
  slots[DateSlot] = "Date: " + DateText(CurrentTime());
  slots[OrganizationSlot] = "Organization: " + organization + "\r\n";
  slots[MessageIdSlot] = "Message-ID: " + GenerateMessageId() + "\r\n";
  slots[NewsreaderSlot] = "X-Newsreader: TRIVEN 0.4 beta MORPHOS/Native\r\n";
  slots[ToSlot] = "To: " + recipient + "\r\n";
  slots[NewsgroupsSlot] = std::string("Newsgroups: ") + newsgroup + "\r\n";
  slots[ReferencesSlot] = article.header.Field("References", "\r\n");
  slots[MimeVersionSlot] = "Mime-Version: 1.0\r\n";
  slots[ContentTypeSlot] =
      "Content-Type: text/plain; charset=" + charset + "\r\n";
  slots[TransferEncodingSlot] = "Content-Transfer-Encoding: 8bit\r\n";
  // The second line end is the empty line that closes the header block.
  slots[NoArchiveSlot] = "X-No-Archive: yes\r\n\r\n";
  slots[SubjectSlot] = article.header.Field("Subject", "\r\n");
  if (slots[SubjectSlot].size() < EmptySlotLength) return 0;

  SendCommand("POST\r\n");
  // A refusal of POST is not looked at: the article goes out regardless.
  if (ReceiveStatusLine(StatusReceiveLimit) < 0) {
    LogMessage("problem z wysy\xb3\xb1k\xb1");
    return 0;
  }
  for (const std::string& slot : slots) {
    if (slot.size() > EmptySlotLength) SendText(slot);
  }

  // Each line goes out in a send of its own, the end text last: the dot mark
  // alone, or a pending rest that carries it.
  ArticleBody& body = article.body;
  std::string line = body.NextLine(1, "\r\n");
  for (;;) {
    SendText(line);
    if (line == DotMark || body.readPos >= body.lines.size()) break;
    line = body.NextLine(0, "\r\n");
  }
  ReceiveStatusLine(StatusReceiveLimit);
  return 0;
}
