/*
 * Checks the typed reads of typed.h and the exact texts of their failures, each case given as hex
 * MessagePack bytes in a memory source. Successful reads go through read_then_check_position,
 * which proves that a read consumed exactly one whole item, payload included. Failure messages are
 * compared whole, so they also pin how describe_unexpected and format_float render the item found.
 */
#include "platform/msgpack/typed.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "platform/msgpack/display.h"
#include "testing/common/hex_bytes.h"
#include "testing/msgpack/fixtures.h"

namespace platform::msgpack {
namespace {

using testing_msgpack::Bytes;
using testing_tools::hex_bytes;

// Runs `read` on a reader over `hex` followed by the sentinel 0x2a, and checks
// that the read left the reader just before the sentinel.
template <typename Read>
auto read_then_check_position(const std::string& hex, Read read) {
  Bytes bytes = hex_bytes(hex);
  // 0x2a is the positive fixint 42; next() yields it only if the read stopped exactly at the end
  // of the item.
  bytes.push_back(0x2a);
  MemorySource source(bytes);
  Reader reader(source);
  auto result = read(reader);
  auto after = reader.next();
  EXPECT_TRUE(after.has_value() && after->uint == 42u) << hex << " left the reader elsewhere";
  // A misplaced reader is reported through EXPECT, not ASSERT, so the result is still returned for
  // the caller's own checks.
  return result;
}

TEST(ReadUnsigned, EveryIntegerEncodingThatFits) {
  // Every width of every integer encoding, signed ones included, must give its value when it fits
  // under 65535; for example, d0-05 is a one-byte signed encoding of 5.
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"00", 0},           {"7f", 127},         {"cc-ff", 255},           {"cd-ff-ff", 65535},
      {"ce-00-00-ff-ff", 65535}, {"cf-00-00-00-00-00-00-00-07", 7}, {"d0-05", 5},
      {"d1-7f-ff", 32767}, {"d2-00-00-ff-ff", 65535}, {"d3-00-00-00-00-00-00-ff-ff", 65535},
  };
  for (auto [hex, value] : cases) {
    auto result = read_then_check_position(hex, [](Reader& r) { return read_unsigned(r, 65535, "u16"); });
    ASSERT_TRUE(result.has_value()) << hex << ": " << result.error().message();
    EXPECT_EQ(*result, value) << hex;
  }
  auto u64 = read_then_check_position("cf-ff-ff-ff-ff-ff-ff-ff-ff", [](Reader& r) {
    return read_unsigned(r, std::numeric_limits<std::uint64_t>::max(), "u64");
  });
  EXPECT_EQ(*u64, std::numeric_limits<std::uint64_t>::max());
}

TEST(ReadUnsigned, WrongValuesAndWrongTypes) {
  // Integers of the wrong sign or size are wrong values, even the most negative int 64. Every
  // other kind of item is a wrong type, and a str is quoted with its inner quote escaped.
  const std::pair<const char*, const char*> cases[] = {
      {"ce-00-01-00-00", "invalid value: integer `65536`, expected u16"},
      {"ff", "invalid value: integer `-1`, expected u16"},
      {"d3-80-00-00-00-00-00-00-00", "invalid value: integer `-9223372036854775808`, expected u16"},
      {"cb-3f-f8-00-00-00-00-00-00", "invalid type: floating point `1.5`, expected u16"},
      {"ca-3f-80-00-00", "invalid type: floating point `1`, expected u16"},
      {"c0", "invalid type: unit value, expected u16"},
      {"c3", "invalid type: boolean `true`, expected u16"},
      {"a3-61-22-63", "invalid type: string \"a\\\"c\", expected u16"},
      {"c4-01-00", "invalid type: byte array, expected u16"},
      {"91-01", "invalid type: sequence, expected u16"},
      {"81-01-02", "invalid type: map, expected u16"},
      {"d4-01-00", "invalid type: newtype struct, expected u16"},
  };
  for (auto [hex, message] : cases) {
    Bytes bytes = hex_bytes(hex);
    MemorySource source(bytes);
    Reader reader(source);
    auto result = read_unsigned(reader, 65535, "u16");
    ASSERT_FALSE(result.has_value()) << hex;
    EXPECT_EQ(testing_msgpack::error_text(result), message);
  }
  // The helper for an item already read.
  Bytes bytes = hex_bytes("ce-00-01-00-00");
  MemorySource source(bytes);
  Reader reader(source);
  auto item = reader.next();
  // The same 65536 that fails as u16 passes item_unsigned with a u32 bound, on a header already
  // taken by next().
  EXPECT_EQ(*item_unsigned(reader, *item, 4294967295u, "u32"), 65536u);
}

TEST(ReadSigned, BoundsOfI32) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  // kMin comes both as an int 32 and as a sign-extended int 64, kMax comes in a uint 32 encoding,
  // and e0 is the negative fixint -32.
  const std::pair<const char*, std::int64_t> accepted[] = {
      {"d2-80-00-00-00", kMin}, {"ce-7f-ff-ff-ff", kMax}, {"e0", -32}, {"d3-ff-ff-ff-ff-80-00-00-00", kMin}, {"03", 3},
  };
  for (auto [hex, value] : accepted) {
    auto result = read_then_check_position(hex, [&](Reader& r) { return read_signed(r, kMin, kMax, "i32"); });
    ASSERT_TRUE(result.has_value()) << hex;
    EXPECT_EQ(*result, value);
  }
  // 2147483648 is kMax + 1 and -2147483649 is kMin - 1. The largest uint 64 must be refused by the
  // unsigned comparison in item_signed rather than wrapped to a negative value.
  const std::pair<const char*, const char*> refused[] = {
      {"ce-80-00-00-00", "invalid value: integer `2147483648`, expected i32"},
      {"d3-ff-ff-ff-ff-7f-ff-ff-ff", "invalid value: integer `-2147483649`, expected i32"},
      {"cf-ff-ff-ff-ff-ff-ff-ff-ff", "invalid value: integer `18446744073709551615`, expected i32"},
      {"a1-78", "invalid type: string \"x\", expected i32"},
  };
  for (auto [hex, message] : refused) {
    Bytes bytes = hex_bytes(hex);
    MemorySource source(bytes);
    Reader reader(source);
    EXPECT_EQ(testing_msgpack::error_text(read_signed(reader, kMin, kMax, "i32")), message);
  }
}

TEST(ReadText, StrOrUtf8BinElseAnError) {
  EXPECT_EQ(*read_then_check_position("a3-61-62-63", [](Reader& r) { return read_text(r); }), "abc");
  // A bin is accepted as text when its bytes are UTF-8, here the two bytes of é.
  EXPECT_EQ(*read_then_check_position("c4-02-c3-a9", [](Reader& r) { return read_text(r); }), "\xc3\xa9");
  EXPECT_EQ(*read_then_check_position("a0", [](Reader& r) { return read_text(r); }), "");

  // A bin that is not UTF-8 is a wrong value, while a str that is not UTF-8 fails in the reader's
  // own text check, which names the bad sequence's length and index.
  const std::pair<const char*, const char*> refused[] = {
      {"c4-02-61-ff", "invalid value: byte array, expected a string"},
      {"a2-61-ff", "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 1"},
      {"05", "invalid type: integer `5`, expected a string"},
      {"c0", "invalid type: unit value, expected a string"},
      {"90", "invalid type: sequence, expected a string"},
  };
  for (auto [hex, message] : refused) {
    Bytes bytes = hex_bytes(hex);
    MemorySource source(bytes);
    Reader reader(source);
    EXPECT_EQ(testing_msgpack::error_text(read_text(reader)), message) << hex;
  }
  Bytes bytes = hex_bytes("c2");
  MemorySource source(bytes);
  Reader reader(source);
  EXPECT_EQ(testing_msgpack::error_text(read_text(reader, "a formatted date and time string or a unix timestamp")),
            "invalid type: boolean `false`, expected a formatted date and time string or a unix timestamp");
}

TEST(DescribeUnexpected, FloatAndTextForms) {
  // Whole values drop the fraction, negative zero keeps its sign, and extreme values are written
  // out in full without an exponent. A float widened to double shows every digit of the double.
  const std::pair<double, const char*> floats[] = {
      {1.5, "1.5"},
      {1.0, "1"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {1e20, "100000000000000000000"},
      {1e-7, "0.0000001"},
      {static_cast<double>(0.1f), "0.10000000149011612"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (auto [value, text] : floats) EXPECT_EQ(format_float(value), text);
  EXPECT_EQ(format_float(std::numeric_limits<double>::max()).size(), 309u);
  EXPECT_EQ(format_float(std::numeric_limits<double>::denorm_min()).size(), 326u);  // "0." + 324 digits

  Item str;
  str.type = Item::Type::Str;
  const std::string text = "tab\there \"q\" back\\slash \x01 caf\xc3\xa9";
  EXPECT_EQ(describe_unexpected(str, &text), "string \"tab\\there \\\"q\\\" back\\\\slash \\u{1} caf\xc3\xa9\"");
  Item negative;
  negative.type = Item::Type::NegInt;
  negative.sint = -5;
  EXPECT_EQ(describe_unexpected(negative), "integer `-5`");
}

}  // namespace
}  // namespace platform::msgpack
