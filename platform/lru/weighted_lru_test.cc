/*
 * Checks that put adds each entry's weight to the total, that get makes an entry the most recent,
 * that take_oldest removes the least recently used entry and subtracts its weight, and that put
 * under a present key gives back the old value.
 */
#include "platform/lru/weighted_lru.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace platform {
namespace {

using Kept = WeightedLru<std::string, int>;

TEST(WeightedLru, WeightsAddUpAndTheOldestGoesFirst) {
  Kept kept;
  EXPECT_EQ(kept.put("a", 1, 10), std::nullopt);
  EXPECT_EQ(kept.put("b", 2, 20), std::nullopt);
  EXPECT_EQ(kept.put("c", 3, 30), std::nullopt);
  EXPECT_EQ(kept.weight(), 60u);
  ASSERT_NE(kept.get("a"), nullptr);  // b is now the oldest
  // After get("a") the order from oldest is b, c, a, so b's 2 comes out first and the weight drops
  // from 60 to 40.
  EXPECT_EQ(kept.take_oldest(), std::optional<int>(2));
  EXPECT_EQ(kept.get("b"), nullptr);
  EXPECT_EQ(kept.weight(), 40u);
  EXPECT_EQ(kept.take_oldest(), std::optional<int>(3));
  EXPECT_EQ(kept.take_oldest(), std::optional<int>(1));
  EXPECT_EQ(kept.take_oldest(), std::nullopt);
  EXPECT_TRUE(kept.empty());
  EXPECT_EQ(kept.weight(), 0u);
}

TEST(WeightedLru, PutUnderAPresentKeyReplacesValueAndWeight) {
  Kept kept;
  kept.put("a", 1, 10);
  kept.put("b", 2, 20);
  // The weight goes from 10 + 20 = 30 to 7 + 20 = 27, because a's old weight is dropped and not
  // added to.
  EXPECT_EQ(kept.put("a", 5, 7), std::optional<int>(1));
  EXPECT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept.weight(), 27u);
  EXPECT_EQ(*kept.get("a"), 5);
  // The replaced entry became the most recent: b goes first.
  EXPECT_EQ(kept.take_oldest(), std::optional<int>(2));
}

}  // namespace
}  // namespace platform
