#include "platform/text/ascii.h"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

TEST(AsciiCase, OnlyAsciiLettersFold) {
  EXPECT_EQ(ascii_lower("Content-TYPE 09@[`{"), "content-type 09@[`{");
  EXPECT_EQ(ascii_lower("\xC3\x84RGER"), "\xC3\x84rger");  // Ä stays as it is
  EXPECT_TRUE(equals_ignoring_ascii_case("Transfer-Encoding", "transfer-encoding"));
  EXPECT_FALSE(equals_ignoring_ascii_case("\xC3\x84", "\xC3\xA4"));
  EXPECT_FALSE(equals_ignoring_ascii_case("desc", "des"));
  EXPECT_FALSE(equals_ignoring_ascii_case("@", "`"));  // neighbours of the letters do not fold
  EXPECT_TRUE(starts_with_ignoring_ascii_case("DEVELOPMENT", "dev"));
  EXPECT_FALSE(starts_with_ignoring_ascii_case("de", "dev"));
}

}  // namespace
}  // namespace platform::text
