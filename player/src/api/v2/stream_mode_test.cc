/*
 * Checks the stream series planner against hand-computed moments in 32-bit arithmetic, its refusal
 * of a zero step outside the stream window, and the explicit-offset text of validTo.
 */
#include "player/src/api/v2/stream_mode.h"

#include <gtest/gtest.h>

namespace tovrel::player::api {
namespace {

constexpr std::uint32_t kMax = 0xFFFFFFFFu;
constexpr std::uint32_t kWindow = kStreamWindowStart;  // 2020-08-06T20:52:30Z

// Reads the series only through size() and at(), the same way StreamBody reaches its moments.
std::vector<std::uint32_t> moments(const StreamSeries& series) {
  std::vector<std::uint32_t> out;
  // 64 moments are enough for every case below.
  for (std::uint64_t position = 0; position < series.size() && out.size() < 64; ++position) {
    out.push_back(series.at(position));
  }
  return out;
}

TEST(StreamSeries, MomentsFollowTheQueryIn32BitArithmetic) {
  using Moments = std::vector<std::uint32_t>;
  struct Case {
    const char* what;
    std::optional<std::uint32_t> before, after;
    std::optional<std::uint64_t> count;
    std::uint32_t step;
    Moments expected;
  };
  // Worked case "neither": B=2^32-1, c=1, s=5 give start 2^32-6 and end 1*5+0=5, so end <= start
  // and size() is 0. With c*s=2^31 and s=1, start is 2^31-1 and end is 2^31: one moment.
  const Case cases[] = {
      {"neither: start 2^32-1-5 against end 5", {}, {}, {}, 5, {}},
      {"neither, c*s = 2^31: the one case that is not empty", {}, {}, 1u << 31, 1, {2147483647u}},
      {"after at the window's start: one second", {}, kWindow, {}, 5, {kWindow}},
      {"after at the window's last second", {}, kWindow + 119, 2, 5, {kWindow + 119, kWindow + 120}},
      {"after one second past the window: the configured step", {}, kWindow + 120, 2, 5,
       {kWindow + 120, kWindow + 125}},
      {"after one second before the window: A - start wraps", {}, kWindow - 1, 2, 5, {kWindow - 1, kWindow + 4}},
      {"after and before: every second, whatever count says", kWindow + 40, kWindow + 30, 3, 5,
       {kWindow + 30, kWindow + 31, kWindow + 32, kWindow + 33, kWindow + 34, kWindow + 35, kWindow + 36,
        kWindow + 37, kWindow + 38, kWindow + 39}},
      {"after and before outside the window: every step below B", 1012, 1000, {}, 5, {1000, 1005, 1010}},
      {"before equal to after", 1000, 1000, {}, 5, {}},
      {"before earlier than after", 900, 1000, {}, 5, {}},
      {"before alone: c moments ending one step before B", 1000, {}, 3, 5, {985, 990, 995}},
      {"before alone, c*s past B: start wraps above B", 10, {}, 3, 5, {}},
      {"after alone near the top: end wraps below A", {}, kMax - 2, {}, 5, {}},
      {"after and before at the top: stops at 2^32-1", kMax, kMax - 3, {}, 2, {kMax - 3, kMax - 1}},
      {"count taken modulo 2^32", {}, 1000, (std::uint64_t{1} << 32) + 2, 5, {1000, 1005}},
      {"count 0: after alone gives nothing", {}, 1000, 0, 5, {}},
  };
  for (const Case& c : cases) {
    auto series = plan_stream(c.before, c.after, c.count, c.step);
    ASSERT_TRUE(series.has_value()) << c.what;
    // The top case: start 2^32-4, end 2^32-1 and step 2 give size (3+2-1)/2 = 2, so the moments
    // are kMax-3 and kMax-1 and nothing wraps past the top.
    EXPECT_EQ(moments(*series), c.expected) << c.what;
  }
}

TEST(StreamSeries, StepZeroIsRefusedOutsideTheWindow) {
  EXPECT_FALSE(plan_stream({}, {}, {}, 0).has_value());
  EXPECT_FALSE(plan_stream(2000, 1000, {}, 0).has_value());
  EXPECT_FALSE(plan_stream({}, kWindow + 120, {}, 0).has_value());
  // kWindow+60 is inside the window, so step 1 replaces the configured 0, and count 3 gives end =
  // 3*1 + A: three consecutive seconds from A.
  auto inside = plan_stream({}, kWindow + 60, 3, 0);
  ASSERT_TRUE(inside.has_value());
  EXPECT_EQ(moments(*inside), (std::vector<std::uint32_t>{kWindow + 60, kWindow + 61, kWindow + 62}));
}

TEST(StreamSeries, ValidToIsWrittenWithAnExplicitOffset) {
  EXPECT_EQ(stream_valid_to(kWindow + 5), "2020-08-06T20:52:35+00:00");
  EXPECT_EQ(stream_valid_to(0), "1970-01-01T00:00:00+00:00");
  // 2^32-1 is the largest moment, so the formatter must reach 2106 without wrapping.
  EXPECT_EQ(stream_valid_to(kMax), "2106-02-07T06:28:15+00:00");
}

}  // namespace
}  // namespace tovrel::player::api
