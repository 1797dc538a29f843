// UTC date-times: a count of seconds since the Unix epoch and a nanosecond
// fraction, with RFC 3339 writing and reading.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/expected.h"

namespace platform::time {

struct UtcDateTime {
  std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z
  std::uint32_t nanos = 0;   // 0 ..= 999'999'999

  static UtcDateTime from_unix_seconds(std::int64_t seconds) { return {seconds, 0}; }
  static UtcDateTime from_unix_millis(std::int64_t millis);
  friend auto operator<=>(const UtcDateTime&, const UtcDateTime&) = default;
};

// "YYYY-MM-DDTHH:MM:SS[.fff|.ffffff|.fffffffff]Z": the fraction only when it
// is not zero, with 3 digits for whole milliseconds, 6 for whole microseconds,
// else 9. Years outside 0..9999 are written with a sign and more digits.
void append_rfc3339(std::string& out, const UtcDateTime& time);
std::string format_rfc3339(const UtcDateTime& time);
// The length of that text.
std::size_t rfc3339_size(const UtcDateTime& time);

// Reads an RFC 3339 date-time into UTC. A UTC offset is required ("Z"/"z" or
// +hh:mm / -hh:mm); one blank may stand in place of "T" (or "t"), and blanks
// between the later parts are skipped; the fraction is optional, of one or
// more digits, kept to the nanosecond (further digits are dropped); a second
// of 60 and offsets of a whole day or more are out of range. Failures are the
// reader's fixed texts: "input contains invalid characters", "premature end
// of input", "trailing input", "input is out of range", "no possible date and
// time matching input" (such as 30 February), "input is not enough for unique
// date and time" (no offset); "bad or unsupported format string" belongs to
// the same family but this fixed-format reader never gives it.
Expected<UtcDateTime, std::string> parse_rfc3339(std::string_view text);

// Days since the epoch of a proleptic Gregorian civil date and back.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);
void civil_from_days(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day);

}  // namespace platform::time
