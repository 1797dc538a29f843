#include "platform/web/answer_budget.h"

#include <gtest/gtest.h>

namespace platform::web {
namespace {

// A limit of 1000 whose last 200 are for answers of at most 100 bytes.
TEST(AnswerBudget, LargeAnswersLeaveTheSmallAnswersTheirRoom) {
  AnswerBudget budget(1000, 100, 200);
  AnswerBudget::Reservation large = budget.reserve();
  AnswerBudget::Reservation other = budget.reserve();
  EXPECT_TRUE(large.resize(700));
  EXPECT_FALSE(other.resize(101));  // 801 > 800: past the large answers' part
  EXPECT_EQ(other.bytes(), 0u);
  EXPECT_TRUE(other.resize(100));  // small: may use the room
  EXPECT_FALSE(large.resize(701));

  AnswerBudget::Reservation smalls[2] = {budget.reserve(), budget.reserve()};
  EXPECT_TRUE(smalls[0].resize(100));
  EXPECT_TRUE(smalls[1].resize(100));
  EXPECT_EQ(budget.in_use(), 1000u);
  // Small answers are refused too once they have filled their room.
  AnswerBudget::Reservation one_more = budget.reserve();
  EXPECT_FALSE(one_more.resize(1));
  smalls[1] = AnswerBudget::Reservation();  // given back by a move
  EXPECT_TRUE(one_more.resize(1));
  {
    AnswerBudget::Reservation gone = std::move(one_more);
  }  // and on destruction
  EXPECT_EQ(budget.in_use(), 900u);
  EXPECT_TRUE(large.resize(10));  // shrinking always works
  EXPECT_EQ(budget.in_use(), 210u);

  AnswerBudget::Reservation unbound;
  EXPECT_TRUE(unbound.resize(std::uint64_t{1} << 40));
}

// Bytes already held count past the limit, and hold back every growth until
// they have gone.
TEST(AnswerBudget, BytesHeldAnywayCountPastTheLimit) {
  AnswerBudget budget(1000, 100, 200);
  AnswerBudget::Reservation chunk = budget.reserve();
  chunk.resize_anyway(1500);
  EXPECT_EQ(budget.in_use(), 1500u);
  AnswerBudget::Reservation small = budget.reserve();
  EXPECT_FALSE(small.resize(1));
  chunk.release();
  EXPECT_EQ(budget.in_use(), 0u);
  EXPECT_TRUE(small.resize(100));
}

}  // namespace
}  // namespace platform::web
