/*
 * Checks the feed moment conversions and the shared request values: millisecond counts at and past
 * the year limits, range ends rebuilt from civil dates, modulo-2^32 store moments, and RFC 3339
 * reading with its error text.
 */
#include "player/src/api/feed/feed_moments.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace tovrel::player::api {
namespace {

using platform::time::UtcDateTime;

TEST(MomentFromMillis, FloorsToWholeSecondsWithinTheYears0000To9999) {
  struct Case {
    std::int64_t millis;
    std::optional<UtcDateTime> moment;
  };
  // -1001 ms floors to -2 s with 999 ms left, since -2 s + 0.999 s = -1.001 s.
  const std::vector<Case> cases = {
      {0, UtcDateTime{0, 0}},
      {1600000000000, UtcDateTime{1600000000, 0}},
      {1500, UtcDateTime{1, 500'000'000}},
      {-1, UtcDateTime{-1, 999'000'000}},  // 1969-12-31T23:59:59.999Z
      {-1000, UtcDateTime{-1, 0}},
      {-1001, UtcDateTime{-2, 999'000'000}},
      {kEarliestMillis, UtcDateTime{-62'167'219'200, 0}},
      {kLatestMillis, UtcDateTime{253'402'300'799, 999'000'000}},
      {kEarliestMillis - 1, std::nullopt},
      {kLatestMillis + 1, std::nullopt},
      {std::numeric_limits<std::int64_t>::min(), std::nullopt},
      {std::numeric_limits<std::int64_t>::max(), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(moment_from_millis(c.millis), c.moment) << c.millis;
}

TEST(MomentFromMillis, RangeEndsAreTheFirstAndLastInstantsOfTheFourDigitYears) {
  constexpr std::int64_t kMillisPerDay = 86'400'000;
  // Each end is rebuilt as a day count times a day's milliseconds; the latest is one millisecond
  // before 10000-01-01.
  EXPECT_EQ(kEarliestMillis, platform::time::days_from_civil(0, 1, 1) * kMillisPerDay);
  EXPECT_EQ(kLatestMillis, platform::time::days_from_civil(10000, 1, 1) * kMillisPerDay - 1);
}

TEST(EntityStoreMoment, ReducesWholeSecondsModulo2To32) {
  EXPECT_EQ(entity_store_moment({1600000000, 999'999'999}), 1600000000u);
  // The fraction is dropped first, then -1 s wraps to 2^32 - 1.
  EXPECT_EQ(entity_store_moment({-1, 999'000'000}), 4294967295u);
  EXPECT_EQ(entity_store_moment({4294967296, 0}), 0u);
  // 4294968796 is 2^32 + 1500.
  EXPECT_EQ(entity_store_moment({4294968796, 0}), 1500u);
}

TEST(ReadDateTime, ReadsInUtcOrNamesTheValueAndTheReadersReason) {
  auto good = read_date_time("`at`", "2020-09-03T02:00:00.5+02:00");
  ASSERT_TRUE(good.has_value()) << good.error();
  // 02:00 at +02:00 is midnight UTC on 2020-09-03, 1599091200 seconds; the .5 becomes 500000000
  // ns.
  EXPECT_EQ(*good, (UtcDateTime{1599091200, 500'000'000}));
  auto bad = read_date_time("query value `before`", "2020-08-01");
  ASSERT_FALSE(bad.has_value());
  // The expected text reuses the reader's own reason, so the test does not depend on that wording.
  EXPECT_EQ(bad.error(), "query value `before` is not an RFC 3339 date-time: " +
                             platform::time::parse_rfc3339("2020-08-01").error());
}

}  // namespace
}  // namespace tovrel::player::api
