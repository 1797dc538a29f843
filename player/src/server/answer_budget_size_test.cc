/*
 * Checks the budget arithmetic on fixed inputs and the environment override. The measured case is
 * only bounded, since the machine's memory varies.
 */
#include "player/src/server/answer_budget_size.h"

#include <gtest/gtest.h>

namespace tovrel::player {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

TEST(AnswerBudgetSize, AThirdOfTheUsableMemoryWithinItsBounds) {
  EXPECT_EQ(answer_budget_for(std::nullopt), kMostAnswerBudget);
  // 6e9 / 3 = 2e9, still below 2 GiB (2147483648), so it is not clamped.
  EXPECT_EQ(answer_budget_for(6'000'000'000), 2'000'000'000u);
  EXPECT_EQ(answer_budget_for(9'000'000'000), kMostAnswerBudget);
  EXPECT_EQ(answer_budget_for(600 * kMiB), 200 * kMiB);
  EXPECT_EQ(answer_budget_for(100 * kMiB), kLeastAnswerBudget);
  EXPECT_EQ(small_answer(kMostAnswerBudget), kMiB);
  EXPECT_EQ(small_answer(200'000), 12'500u);
}

TEST(AnswerBudgetSize, TheEnvironmentVariableSetsItWhenItHoldsANumber) {
  EXPECT_EQ(answer_budget_bytes({{"TOVREL_ANSWER_BUDGET", "12345"}}), 12345u);
  const std::uint64_t measured = answer_budget_bytes({});
  EXPECT_GE(measured, kLeastAnswerBudget);
  EXPECT_LE(measured, kMostAnswerBudget);
  // A value that is not a number falls back to the same measurement, as does an unrelated
  // variable.
  EXPECT_EQ(answer_budget_bytes({{"TOVREL_ANSWER_BUDGET", "a lot"}}), measured);
  EXPECT_EQ(answer_budget_bytes({{"OTHER", "12345"}}), measured);
}

}  // namespace
}  // namespace tovrel::player
