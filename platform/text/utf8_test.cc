/*
 * Tests the UTF-8 helpers by their results: lossy conversion and the validity check over one
 * shared table, the position and kind of error from validate_utf8, and a round trip through
 * append_utf8 and next_utf8_char.
 */
#include "platform/text/utf8.h"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

// kFffd is the replacement text that lossy conversion puts in place of each ill-formed piece.
const std::string kFffd = "\xEF\xBF\xBD";

// Each case pairs raw bytes with the lossy text expected. A truncated but well-begun sequence
// becomes one replacement. A byte that can never continue the sequence becomes one replacement per
// byte.
TEST(Utf8, LossyConversionReplacesEachMaximalIllFormedPiece) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},          // a four-byte character
      {"a\xFF" "b", "a" + kFffd + "b"},                   // a byte that never starts a character
      {"\xC3", kFffd},                                    // truncated at the end
      {"\xE2\x82", kFffd},                                // truncated three-byte form: one replacement
      {"\xE2\x82" "x", kFffd + "x"},
      {"\xC0\xAF", kFffd + kFffd},                        // overlong lead byte is never valid
      {"\xE0\x80\x80", kFffd + kFffd + kFffd},            // overlong three-byte form
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},            // a surrogate: the second byte is out of range
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
      {"\xF0\x9F\x98" "A\x80", kFffd + "A" + kFffd},      // a continuation byte on its own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(utf8_lossy(c.bytes), c.text);
    // Validity is expected exactly when lossy conversion leaves the bytes unchanged, so every row
    // also checks is_valid_utf8.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.text);
  }
}

// error_len None means the input ended inside a sequence that could still be completed. Some(n)
// means the n bytes from valid_up_to are the ill-formed piece. For example, "\xE2\x82" then "A"
// gives Some(2), because 'A' breaks a prefix two bytes long.
TEST(Utf8, ErrorsSayWhereAndHowTheBytesGoWrong) {
  struct Case {
    std::string bytes;
    std::string message;
    std::string debug;
  };
  const Case cases[] = {
      {"abc\xFF", "invalid utf-8 sequence of 1 bytes from index 3",
       "Utf8Error { valid_up_to: 3, error_len: Some(1) }"},
      {"abc\xE2\x82", "incomplete utf-8 byte sequence from index 3", "Utf8Error { valid_up_to: 3, error_len: None }"},
      {"\xE2\x82" "A", "invalid utf-8 sequence of 2 bytes from index 0",
       "Utf8Error { valid_up_to: 0, error_len: Some(2) }"},
      {"a\xF0\x9F\x98" "A", "invalid utf-8 sequence of 3 bytes from index 1",
       "Utf8Error { valid_up_to: 1, error_len: Some(3) }"},
      {"\xC3\xA9\xC3", "incomplete utf-8 byte sequence from index 2", "Utf8Error { valid_up_to: 2, error_len: None }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto error = validate_utf8(c.bytes);
    // ASSERT stops the loop before error is dereferenced when no error came back.
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message(), c.message);
    EXPECT_EQ(error->debug(), c.debug);
  }
}

TEST(Utf8, CharactersDecodeToTheirCodePointsAndEncodeBack) {
  // The code points sit at the edges of the encoding lengths, from one byte up to the largest code
  // point. The trailing "tail" checks that the decoded length stops at the character's end.
  for (char32_t code_point : {U'A', U'\u00E9', U'\u0800', U'\uFFFD', U'\U00010000', U'\U0010FFFF'}) {
    std::string bytes;
    append_utf8(bytes, code_point);
    Utf8Char read = next_utf8_char(bytes + "tail");
    EXPECT_EQ(read.kind, Utf8Char::Kind::Valid);
    EXPECT_EQ(read.length, bytes.size());
    EXPECT_EQ(read.code_point, code_point);
  }
}

}  // namespace
}  // namespace platform::text
