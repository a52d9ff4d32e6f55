#include "output/MailDate.h"

#include <array>
#include <cstdio>

#include "output/MailSyntax.h"

namespace {

constexpr std::array<std::string_view, 7> Weekdays = {
    "Sunday",   "Monday", "Tuesday", "Wednesday",
    "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> Months = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

struct Zone {
  std::string_view name;
  int minutes;  // east of UTC
};
constexpr std::array<Zone, 11> Zones = {{{"UT", 0},
                                         {"UTC", 0},
                                         {"GMT", 0},
                                         {"EST", -5 * 60},
                                         {"EDT", -4 * 60},
                                         {"CST", -6 * 60},
                                         {"CDT", -5 * 60},
                                         {"MST", -7 * 60},
                                         {"MDT", -6 * 60},
                                         {"PST", -8 * 60},
                                         {"PDT", -7 * 60}}};

constexpr int64_t SecondsPerDay = 86400;
constexpr int EarliestYear = 1900;
// Two-digit years from this one on are of the 1900s.
constexpr int TwoDigitCentury = 50;
constexpr size_t NameLength = 3;

// The place of `word` in `names`, matched as the first three letters or in
// full; -1 when it is neither.
template <size_t Count>
int IndexOfName(std::string_view word,
                const std::array<std::string_view, Count>& names) {
  for (size_t i = 0; i < Count; ++i) {
    if (SameIgnoringCase(word, names[i].substr(0, NameLength)) ||
        SameIgnoringCase(word, names[i])) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Reads the date left to right, stepping over blanks, line breaks and
// comments between its parts.
class Reader {
 public:
  explicit Reader(std::string_view value) : text(value) {}

  void SkipSpace() {
    while (at < text.size()) {
      char c = text[at];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++at;
      } else if (c == '(') {
        at = SkipEnclosed(text, at);
      } else {
        return;
      }
    }
  }

  bool Take(char c) {
    SkipSpace();
    if (at == text.size() || text[at] != c) return false;
    ++at;
    return true;
  }

  std::string_view Letters() {
    SkipSpace();
    size_t start = at;
    while (at < text.size() && IsLetter(text[at])) ++at;
    return text.substr(start, at - start);
  }

  // A number of `fewest` to `most` digits, or -1.
  int Number(size_t fewest, size_t most, size_t& count) {
    SkipSpace();
    int value = 0;
    count = 0;
    while (at < text.size() && count < most && text[at] >= '0' &&
           text[at] <= '9') {
      value = value * 10 + (text[at++] - '0');
      ++count;
    }
    return count >= fewest ? value : -1;
  }
  int Number(size_t fewest, size_t most) {
    size_t count = 0;
    return Number(fewest, most, count);
  }

  bool AtEnd() {
    SkipSpace();
    return at == text.size();
  }
  char Peek() const { return at < text.size() ? text[at] : '\0'; }

 private:
  static bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  }

  std::string_view text;
  size_t at = 0;
};

bool IsLeapYear(int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int64_t year, int month) {
  constexpr std::array<int, 12> Days = {31, 28, 31, 30, 31, 30,
                                        31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : Days[month - 1];
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian
// calendar, counted in eras of 400 years that each repeat the last.
int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t yearOfEra = year - era * 400;
  int64_t dayOfYear =
      (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  int64_t dayOfEra =
      yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

struct Civil {
  int64_t year;
  int month;
  int day;
};

Civil CivilFromDays(int64_t days) {
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t dayOfEra = days - era * 146097;
  int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64_t dayOfYear =
      dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  int day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  int month =
      static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

int FullYear(int year, size_t digits) {
  if (digits == 2) return year + (year >= TwoDigitCentury ? 1900 : 2000);
  if (digits == 3) return year + 1900;
  return year;
}

// Minutes east of UTC of the zone at the reader, 0 for an unknown one;
// false when a numeric zone is malformed.
bool ReadZone(Reader& reader, int& minutes) {
  minutes = 0;
  if (reader.AtEnd()) return true;
  char sign = reader.Peek();
  if (sign == '+' || sign == '-') {
    reader.Take(sign);
    size_t digits = 0;
    int hhmm = reader.Number(4, 4, digits);
    if (hhmm < 0 || hhmm % 100 >= 60) return false;
    minutes = (hhmm / 100 * 60 + hhmm % 100) * (sign == '-' ? -1 : 1);
    return true;
  }
  std::string_view name = reader.Letters();
  for (const Zone& zone : Zones) {
    if (SameIgnoringCase(name, zone.name)) minutes = zone.minutes;
  }
  return true;
}

}  // namespace

std::optional<int64_t> ParseMailDate(std::string_view text) {
  Reader reader(text);
  reader.SkipSpace();
  if (reader.Peek() < '0' || reader.Peek() > '9') {
    if (IndexOfName(reader.Letters(), Weekdays) < 0) return std::nullopt;
    reader.Take(',');
  }
  int day = reader.Number(1, 2);
  bool dashed = reader.Take('-');
  int month = IndexOfName(reader.Letters(), Months) + 1;
  if (day < 0 || month == 0 || (dashed && !reader.Take('-'))) {
    return std::nullopt;
  }
  size_t yearDigits = 0;
  int year = reader.Number(2, 4, yearDigits);
  year = FullYear(year, yearDigits);
  int hour = reader.Number(1, 2);
  int minute = reader.Take(':') ? reader.Number(1, 2) : -1;
  int second = reader.Take(':') ? reader.Number(1, 2) : 0;
  int zoneMinutes = 0;
  if (yearDigits < 2 || year < EarliestYear || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 60 || day < 1 ||
      day > DaysInMonth(year, month) || !ReadZone(reader, zoneMinutes)) {
    return std::nullopt;
  }
  return DaysFromCivil(year, month, day) * SecondsPerDay + hour * 3600 +
         minute * 60 + second - zoneMinutes * 60;
}

std::string AsctimeText(int64_t seconds) {
  int64_t days = seconds / SecondsPerDay;
  int64_t rest = seconds % SecondsPerDay;
  if (rest < 0) {
    rest += SecondsPerDay;
    --days;
  }
  Civil date = CivilFromDays(days);
  // 1970-01-01 was a Thursday.
  int64_t weekday = (days % 7 + 11) % 7;
  char text[64];
  std::snprintf(text, sizeof text, "%.3s %.3s %2d %02d:%02d:%02d %lld",
                Weekdays[static_cast<size_t>(weekday)].data(),
                Months[static_cast<size_t>(date.month - 1)].data(), date.day,
                static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                static_cast<int>(rest % 60), static_cast<long long>(date.year));
  return text;
}
