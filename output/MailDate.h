#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Reads the value of a Date field as RFC 5322 gives a date-time, together
// with the obsolete forms mail and news still carry, and returns its
// seconds since 1970-01-01 00:00:00 UTC:
//   [Www[,]] d[d] Mmm yy[yy] hh:mm[:ss] [zone]
// - blanks, line breaks and (nested, \-quoted) comments may stand between
//   any two parts; the weekday is checked as a name, not against the date;
// - the day, month and year may also be joined by '-' ("01-Jan-93"), as
//   in old news articles;
// - month and weekday names in any case, three letters or in full;
// - a year of two digits is 19yy from 50 on and 20yy below, one of three
//   digits is 1900 plus it, one of four is the year (1900 and later);
// - the second may be 60 (a leap second: the next minute's first);
// - the zone is +hhmm or -hhmm, or UT, UTC, GMT, EST, EDT, CST, CDT, MST,
//   MDT, PST, PDT; any other name (a military letter, "CET", ...) and a
//   missing zone count as UTC, as RFC 5322 says of unknown zones;
// - what follows the zone is not looked at.
// Nothing when the text is not such a date, or names a day the month does
// not have.
std::optional<int64_t> ParseMailDate(std::string_view text);

// `seconds` since 1970-01-01 00:00:00 UTC as asctime writes that UTC time,
// without its LF: "Www Mmm dd hh:mm:ss yyyy", the day padded with a blank
// ("Thu Jan  1 00:00:00 1970").
std::string AsctimeText(int64_t seconds);
