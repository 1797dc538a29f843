/*
 * Tests which versions VersionCheckpoints asks to keep, nearest lookups between and beyond kept
 * versions, and the stop at the byte budget.
 */
#include "tovrel_lib/src/site/version_checkpoints.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovrel::site {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(VersionCheckpointsTest, KeepsEveryKthVersionAndFindsTheDeepestAtOrBelow) {
  constexpr std::size_t k = VersionCheckpoints::kEvery;
  VersionCheckpoints kept;
  EXPECT_FALSE(kept.nearest(1000).has_value());
  // Wanted versions have version % k == k - 1: with k at 16, version 15 is wanted, but not 0 or
  // 16.
  EXPECT_FALSE(kept.wants(0));
  EXPECT_FALSE(kept.wants(k));
  ASSERT_TRUE(kept.wants(k - 1));
  kept.keep(k - 1, Bytes{1});
  kept.keep(3 * k - 1, Bytes{3, 3});
  EXPECT_FALSE(kept.wants(k - 1));  // already kept

  EXPECT_FALSE(kept.nearest(k - 2).has_value());
  // Asking for 3k-2 falls between the two kept versions and gets k-1; asking for 100k gets the
  // deepest, 3k-1.
  for (auto [asked, found] : {std::pair<std::size_t, std::size_t>{k - 1, k - 1}, {3 * k - 2, k - 1}, {3 * k - 1, 3 * k - 1},
                              {100 * k, 3 * k - 1}}) {
    auto nearest = kept.nearest(asked);
    ASSERT_TRUE(nearest.has_value()) << asked;
    EXPECT_EQ(nearest->version, found) << asked;
    EXPECT_EQ(nearest->content.size(), found == k - 1 ? 1u : 2u);
  }
  EXPECT_EQ(kept.kept_bytes(), 3u);
}

TEST(VersionCheckpointsTest, KeepsNothingMoreOnceTheBudgetIsReached) {
  constexpr std::size_t k = VersionCheckpoints::kEvery;
  // Two copies need kBudgetBytes + 2 bytes, so the second one cannot fit.
  const Bytes big(VersionCheckpoints::kBudgetBytes / 2 + 1, 7);
  VersionCheckpoints kept;
  kept.keep(k - 1, big);
  // Still wanted, because full_ is only set by a keep that fails to fit.
  EXPECT_TRUE(kept.wants(2 * k - 1));
  kept.keep(2 * k - 1, big);  // does not fit
  EXPECT_EQ(kept.kept_bytes(), big.size());
  EXPECT_EQ(kept.nearest(10 * k)->version, k - 1);
  EXPECT_FALSE(kept.wants(3 * k - 1));
}

}  // namespace
}  // namespace tovrel::site
