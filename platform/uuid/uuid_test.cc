/*
 * Tests Uuid text conversion: lower-case hyphenated output, every accepted input form reading to
 * the same bytes, refusal of malformed text, byte-wise ordering, and equal hashes for equal
 * values.
 */
#include "platform/uuid/uuid.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

constexpr std::string_view kText = "67e55044-10b1-426f-9247-bb680e5fe0c8";

TEST(UuidTest, TextFormIsLowerCaseHyphenated) {
  EXPECT_EQ(Uuid::nil().to_string(), "00000000-0000-0000-0000-000000000000");
  // from_bytes keeps the bytes in order, so the text shows them pair by pair with hyphens added.
  std::array<std::uint8_t, 16> raw{0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89,
                                   0x0A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78};
  Uuid uuid = Uuid::from_bytes(raw);
  EXPECT_NE(uuid, Uuid::nil());
  EXPECT_EQ(uuid.to_string(), "abcdef01-2345-6789-0abc-def012345678");
}

TEST(UuidTest, ParsesEveryAcceptedFormToTheSameBytes) {
  auto expected = parse_uuid(kText);
  ASSERT_TRUE(expected.has_value()) << expected.error();
  EXPECT_EQ(expected->to_string(), kText);
  // Simple, URN and upper- or mixed-case forms must all give the bytes of the lower-case
  // hyphenated text.
  for (std::string_view form : {"67e5504410b1426f9247bb680e5fe0c8", "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8",
                                "67E55044-10B1-426F-9247-BB680E5FE0C8", "67E5504410b1426F9247BB680E5FE0C8"}) {
    auto parsed = parse_uuid(form);
    ASSERT_TRUE(parsed.has_value()) << form << ": " << parsed.error();
    EXPECT_EQ(*parsed, *expected) << form;
  }
}

TEST(UuidTest, RefusesMalformedText) {
  // Each case fails either on length (not 32, 36 or 45) or on a character or hyphen at a fixed
  // place. The partly hyphenated text is 34 characters and so fails on length.
  for (std::string_view bad : {"", "67e55044-10b1-426f-9247-bb680e5fe0c",       // one digit short
                               "67e55044-10b1-426f-9247-bb680e5fe0c8a",         // one too many
                               "67e55044_10b1-426f-9247-bb680e5fe0c8",          // wrong separator
                               "67e5504-410b1-426f-9247-bb680e5fe0c8",          // hyphen misplaced
                               "g7e55044-10b1-426f-9247-bb680e5fe0c8",          // not hex
                               "67e5504410b1426f9247bb680e5fe0cg",              // simple, not hex
                               "67e55044-10b1426f9247bb680e5fe0c8",             // partly hyphenated
                               "URN:UUID:67e55044-10b1-426f-9247-bb680e5fe0c8",  // prefix is lower case
                               "urn:uuid:67e5504410b1426f9247bb680e5fe0c8",      // URN needs hyphens
                               "{67e55044-10b1-426f-9247-bb680e5fe0c8}", "+7e55044-10b1-426f-9247-bb680e5fe0c8"}) {
    EXPECT_FALSE(parse_uuid(bad).has_value()) << bad;
  }
}

TEST(UuidTest, OrdersByBytesAndHashesEqualValuesAlike) {
  Uuid low = *parse_uuid("00000000-0000-0000-0000-0000000000ff");
  Uuid high = *parse_uuid("80000000-0000-0000-0000-000000000000");
  // Comparison goes byte by byte from the first, so a leading 0x80 outweighs a trailing 0xff.
  EXPECT_LT(low, high);
  // The hash sees only the bytes, so an upper-case simple form hashes like the equal hyphenated
  // value.
  EXPECT_EQ(UuidHash{}(low), UuidHash{}(*parse_uuid("000000000000000000000000000000FF")));
}

}  // namespace
}  // namespace platform
