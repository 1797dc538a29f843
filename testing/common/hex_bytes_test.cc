/*
 * Checks hex_bytes on separators, mixed case and empty input, and on each way it rejects text.
 */
#include "testing/common/hex_bytes.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace testing_tools {
namespace {

TEST(HexBytes, ReadsDigitsInEitherCaseAndSkipsBlanksAndDashes) {
  using Bytes = std::vector<std::uint8_t>;
  EXPECT_EQ(hex_bytes("c4-02-00-FF"), (Bytes{0xc4, 0x02, 0x00, 0xff}));
  EXPECT_EQ(hex_bytes("94 80 8a"), (Bytes{0x94, 0x80, 0x8a}));
  EXPECT_EQ(hex_bytes("07E409"), (Bytes{0x07, 0xe4, 0x09}));
  EXPECT_EQ(hex_bytes(""), Bytes{});
  // A dangling digit, a comma (not a separator) and a letter beyond f must each throw.
  EXPECT_THROW(hex_bytes("c4-0"), std::invalid_argument);
  EXPECT_THROW(hex_bytes("c4,02"), std::invalid_argument);
  EXPECT_THROW(hex_bytes("0g"), std::invalid_argument);
}

}  // namespace
}  // namespace testing_tools
