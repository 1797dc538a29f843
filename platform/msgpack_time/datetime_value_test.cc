/*
 * Tests the date-time reader end to end. Each case packs bytes with the msgpack-c library, feeds
 * them through a MemorySource and a Reader, and compares either the UTC seconds and nanoseconds or
 * the error message.
 */
#include "platform/msgpack_time/datetime_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#define MSGPACK_NO_BOOST
#include <msgpack.hpp>

namespace platform::msgpack {
namespace {

// Writes a str header and then its body, so the Reader sees exactly one str item.
std::vector<std::uint8_t> packed_text(const std::string& text) {
  ::msgpack::sbuffer buffer;
  ::msgpack::packer<::msgpack::sbuffer> packer(buffer);
  packer.pack_str(static_cast<std::uint32_t>(text.size()));
  packer.pack_str_body(text.data(), static_cast<std::uint32_t>(text.size()));
  return {buffer.data(), buffer.data() + buffer.size()};
}

Expected<time::UtcDateTime, DecodeError> read(const std::vector<std::uint8_t>& bytes) {
  MemorySource source(bytes);
  Reader reader(source);
  return read_rfc3339_value(reader);
}

TEST(DateTimeValue, OffsetsAreHeldInUtcWithTheirFraction) {
  struct Case {
    std::string text;
    std::int64_t seconds;
    std::uint32_t nanos;
  };
  // The offset is subtracted to reach UTC: +02:00 gives 1599169238 - 7200, and -01:30 gives
  // 1599169238 + 5400, with the fraction kept in nanos. The last case shows that a space in place
  // of T also parses.
  const std::vector<Case> cases = {
      {"2020-09-03T21:40:38Z", 1599169238, 0},
      // Two hours east of UTC: the same instant is two hours earlier on the clock.
      {"2020-09-03T21:40:38+02:00", 1599169238 - 7200, 0},
      {"2020-09-03T21:40:38.123456789-01:30", 1599169238 + 5400, 123456789},
      {"2020-09-03 21:40:38.5Z", 1599169238, 500000000},
  };
  for (const Case& c : cases) {
    auto parsed = read(packed_text(c.text));
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().message();
    EXPECT_EQ(parsed->seconds, c.seconds) << c.text;
    EXPECT_EQ(parsed->nanos, c.nanos) << c.text;
  }
}

TEST(DateTimeValue, RefusesWhatIsNotAnRfc3339Text) {
  const std::string expected = "a formatted date and time string or a unix timestamp";
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string message;
  };
  // The raw bytes use MessagePack's own formats: 0x05 is the positive fixint 5, 0xc0 is nil, and
  // 0xc4 0x01 is a bin of one byte. Each wrong type names what was found ahead of the expected
  // text.
  const std::vector<Case> cases = {
      {"no offset", packed_text("2020-09-03T21:40:38"), "input is not enough for unique date and time"},
      {"not a date", packed_text("yesterday"), "input contains invalid characters"},
      {"integer", {0x05}, "invalid type: integer `5`, expected " + expected},
      {"nil", {0xc0}, "invalid type: unit value, expected " + expected},
      // The format stores date-times as str only; a bin is not a text here.
      {"bin", {0xc4, 0x01, '2'}, "invalid type: byte array, expected " + expected},
  };
  for (const Case& c : cases) {
    auto parsed = read(c.bytes);
    ASSERT_FALSE(parsed.has_value()) << c.what;
    EXPECT_EQ(parsed.error().message(), c.message) << c.what;
  }
  // 0xa2 is a two-byte fixstr whose body, 0xff 0xfe, cannot start any UTF-8 character, so only the
  // error kind is checked.
  auto not_utf8 = read({0xa2, 0xff, 0xfe});
  ASSERT_FALSE(not_utf8.has_value());
  EXPECT_EQ(not_utf8.error().kind(), DecodeError::Kind::Utf8);
}

}  // namespace
}  // namespace platform::msgpack
