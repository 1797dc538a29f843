/*
 * Tests RFC 3339 writing, its size prediction, millisecond construction, the civil-day conversions
 * and the reader. Formatting is checked against fixed texts up to the ends of the 64-bit range.
 * The reader is checked on accepted forms, on its exact failure texts, and on reading back what
 * the writer produced.
 */
#include "platform/time/datetime.h"

#include <limits>

#include <gtest/gtest.h>

namespace platform::time {
namespace {

// The fraction is written only when the nanoseconds are not zero. Whole milliseconds take 3
// digits, whole microseconds 6, and anything else 9. Years before 0 or after 9999 get a sign.
TEST(FormatRfc3339, FractionOnlyWhenNotZeroWithThreeSixOrNineDigits) {
  struct Case {
    UtcDateTime time;
    const char* text;
  };
  const Case cases[] = {
      {{0, 0}, "1970-01-01T00:00:00Z"},
      {{1599169238, 0}, "2020-09-03T21:40:38Z"},
      {{1599169238, 500'000'000}, "2020-09-03T21:40:38.500Z"},
      {{1599169238, 1'000}, "2020-09-03T21:40:38.000001Z"},
      {{1599169238, 1}, "2020-09-03T21:40:38.000000001Z"},
      {{1599169238, 123'456'000}, "2020-09-03T21:40:38.123456Z"},
      {{1599169238, 999'999'999}, "2020-09-03T21:40:38.999999999Z"},
      {{951782400, 0}, "2000-02-29T00:00:00Z"},
      {{-1, 0}, "1969-12-31T23:59:59Z"},
      {{4294967295, 0}, "2106-02-07T06:28:15Z"},
      {{-62167219200, 0}, "0000-01-01T00:00:00Z"},
      {{-62167219201, 0}, "-0001-12-31T23:59:59Z"},
      {{253402300800, 0}, "+10000-01-01T00:00:00Z"},
  };
  // rfc3339_size must agree with the written length both on its fixed-width path and on its path
  // for signed years, so every row checks both.
  for (const Case& c : cases) {
    EXPECT_EQ(format_rfc3339(c.time), c.text) << c.time.seconds;
    EXPECT_EQ(rfc3339_size(c.time), std::string_view(c.text).size()) << c.time.seconds;
  }
}

TEST(FormatRfc3339, AppendsAndSurvivesTheEndsOfTheRange) {
  std::string out = "at ";
  append_rfc3339(out, {0, 0});
  EXPECT_EQ(out, "at 1970-01-01T00:00:00Z");
  // Both extremes of the seconds count must format without overflow. That makes the year twelve
  // digits long, with a sign.
  EXPECT_EQ(format_rfc3339({std::numeric_limits<std::int64_t>::min(), 0}), "-292277022657-01-27T08:29:52Z");
  EXPECT_EQ(format_rfc3339({std::numeric_limits<std::int64_t>::max(), 999'999'999}),
            "+292277026596-12-04T15:30:07.999999999Z");
  // The size is 39: a 13-character signed year, "-12-04" (6), "T15:30:07" (9), a dot and nine
  // digits (10), and "Z".
  EXPECT_EQ(rfc3339_size({std::numeric_limits<std::int64_t>::max(), 999'999'999}), 39u);
}

TEST(FromUnixMillis, FloorsTowardsThePast) {
  EXPECT_EQ(UtcDateTime::from_unix_millis(1600000000000), (UtcDateTime{1600000000, 0}));
  EXPECT_EQ(UtcDateTime::from_unix_millis(1500), (UtcDateTime{1, 500'000'000}));
  // -1 ms floors to second -1 with 999 ms left over, not to second 0.
  EXPECT_EQ(format_rfc3339(UtcDateTime::from_unix_millis(-1)), "1969-12-31T23:59:59.999Z");
  // INT64_MIN / 1000 truncates to -9223372036854775 with remainder -808. The negative remainder
  // moves one second back and becomes 1000 - 808 = 192 ms.
  EXPECT_EQ(UtcDateTime::from_unix_millis(std::numeric_limits<std::int64_t>::min()),
            (UtcDateTime{-9223372036854776, 192'000'000}));
}

TEST(CivilDays, KnownDatesAndRoundTrip) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
  // 0000-03-01 lies 719468 days before the epoch. This is the shift that days_from_civil
  // subtracts.
  EXPECT_EQ(days_from_civil(0, 3, 1), -719468);
  // A step of 7 days walks about 10,000 years around the epoch. Each date must be in range and
  // convert back to the same day count.
  for (std::int64_t days = -800'000; days <= 3'000'000; days += 7) {
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civil_from_days(days, year, month, day);
    ASSERT_GE(month, 1u);
    ASSERT_LE(month, 12u);
    ASSERT_GE(day, 1u);
    ASSERT_LE(day, 31u);
    ASSERT_EQ(days_from_civil(year, month, day), days) << year << "-" << month << "-" << day;
  }
}

TEST(ParseRfc3339, AcceptedForms) {
  struct Case {
    const char* text;
    UtcDateTime time;
  };
  // The UTC result is local time minus the offset, so 05:00+05:00 is midnight UTC, and +23:59
  // lands 86340 seconds earlier. Fraction digits past the ninth are dropped. Blanks between later
  // parts are skipped.
  const Case cases[] = {
      {"2020-08-01T00:00:00Z", {1596240000, 0}},
      {"2020-08-01t00:00:00z", {1596240000, 0}},
      {"2020-08-01 00:00:00Z", {1596240000, 0}},
      {"2020-08-01T05:00:00+05:00", {1596240000, 0}},
      {"2020-08-01T02:00:00+02:00", {1596240000, 0}},
      {"2020-07-31T23:30:00-00:30", {1596240000, 0}},
      {"2020-08-01T00:00:00+23:59", {1596240000 - 86340, 0}},
      {"2020-08-01T00:00:00.5Z", {1596240000, 500'000'000}},
      {"2020-08-01T00:00:00.000001Z", {1596240000, 1'000}},
      {"2020-08-01T00:00:00.123456789987Z", {1596240000, 123'456'789}},
      {"2020-08-01T00:00:00.250+01:00", {1596236400, 250'000'000}},
      {"2020-08-01 00 : 00 : 00 Z", {1596240000, 0}},
      {"2020-02-29T00:00:00Z", {1582934400, 0}},
      {"1969-12-31T23:59:59Z", {-1, 0}},
      {"0000-01-01T00:00:00Z", {-62167219200, 0}},
      {"9999-12-31T23:59:59.999999999Z", {253402300799, 999'999'999}},
  };
  for (const Case& c : cases) {
    auto parsed = parse_rfc3339(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.time) << c.text;
  }
}

TEST(ParseRfc3339, FailureTexts) {
  struct Case {
    const char* text;
    const char* error;
  };
  // A number out of range fails at once, so "2020-13-01Tjunk" reports range, not the junk. A
  // leading blank is invalid because the first step skips no blanks. A trailing blank is skipped
  // before the offset, which then finds the end and yields "not enough".
  const Case cases[] = {
      {"", "premature end of input"},
      {"2020-08-01", "premature end of input"},
      {"2020-08-01T00:00", "premature end of input"},
      {"2020-08-01T00:00:00.", "premature end of input"},
      {"2020-08-01T00:00:00+05", "premature end of input"},
      {"2020-08-01T00:00:00", "input is not enough for unique date and time"},
      {"2020-08-01T00:00:00.5", "input is not enough for unique date and time"},
      {"2020-08-01T00:00:00 ", "input is not enough for unique date and time"},
      {"2020-08-01T00:00:00Zx", "trailing input"},
      {"2020-08-01T00:00:00+05:00 ", "trailing input"},
      {"2020-13-01T00:00:00Z", "input is out of range"},
      {"2020-00-01T00:00:00Z", "input is out of range"},
      {"2020-08-32T00:00:00Z", "input is out of range"},
      {"2020-08-01T25:00:00Z", "input is out of range"},
      {"2020-08-01T24:00:00Z", "input is out of range"},
      {"2020-08-01T00:60:00Z", "input is out of range"},
      {"2020-08-01T00:00:60Z", "input is out of range"},
      {"2020-08-01T00:00:00+24:00", "input is out of range"},
      {"2020-08-01T00:00:00-99:00", "input is out of range"},
      {"2020-08-01T00:00:00+05:60", "input is out of range"},
      {"2020-13-01Tjunk", "input is out of range"},
      {"2020-02-30T00:00:00Z", "no possible date and time matching input"},
      {"2019-02-29T00:00:00Z", "no possible date and time matching input"},
      {"2020-04-31T00:00:00Z", "no possible date and time matching input"},
      {"20-08-01T00:00:00Z", "input contains invalid characters"},
      {"2020/08/01T00:00:00Z", "input contains invalid characters"},
      {"2020-8-01T00:00:00Z", "input contains invalid characters"},
      {"2020-08-01X00:00:00Z", "input contains invalid characters"},
      {" 2020-08-01T00:00:00Z", "input contains invalid characters"},
      {"2020-08-01T00:00:00.xZ", "input contains invalid characters"},
      {"2020-08-01T00:00:00 .5Z", "input contains invalid characters"},
      {"2020-08-01T00:00:00 05:00", "input contains invalid characters"},
      {"2020-08-01T00:00:00+0500", "input contains invalid characters"},
      {"2020-08-01T00:00:00UTC", "input contains invalid characters"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_rfc3339(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

TEST(ParseRfc3339, ReadsBackWhatIsWritten) {
  // {-86401, 7} covers a negative day count together with a nine-digit fraction.
  const UtcDateTime times[] = {{0, 0}, {1599169238, 500'000'000}, {1599169238, 1'000}, {-86401, 7}, {253402300799, 0}};
  for (const UtcDateTime& time : times) {
    auto parsed = parse_rfc3339(format_rfc3339(time));
    ASSERT_TRUE(parsed.has_value()) << format_rfc3339(time);
    EXPECT_EQ(*parsed, time);
  }
}

}  // namespace
}  // namespace platform::time
