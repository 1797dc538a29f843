/*
 * Tests for the helpers in json.h: type-strict equality, the empty-object check, member lookup
 * with a fallback, and the compact writer. Nearly every writer test also checks that
 * json_text_size or json_string_size predicts the written length exactly, since those sizes decide
 * how large an answer's buffer must be. A plain byte-at-a-time escaper is the reference for the
 * writer's word-at-a-time string scan. Random bit patterns check that every finite double reads
 * back unchanged.
 */
#include "platform/json/json.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace platform::json {
namespace {

// Json::parse throws on malformed text, which fails the test; objects keep the text's member order
// because Json is ordered_json.
Json parse(const char* text) { return Json::parse(text); }

TEST(StrictEqual, NumbersAreTypeStrictButIntegersIgnoreSignedness) {
  struct Case {
    Json a;
    Json b;
    bool equal;
  };
  // Integers compare by value across signedness, so signed 2 equals unsigned 2. But -1 against the
  // unsigned maximum, and 1<<63 against the signed minimum, share a bit pattern yet differ in
  // value.
  const Case cases[] = {
      {Json(std::int64_t{2}), Json(std::uint64_t{2}), true},
      {Json(std::int64_t{2}), Json(2.0), false},
      {Json(2.0), Json(2.0), true},
      {Json(std::int64_t{-1}), Json(std::numeric_limits<std::uint64_t>::max()), false},
      {Json(std::uint64_t{1} << 63), Json(std::numeric_limits<std::int64_t>::min()), false},
      {Json(nullptr), Json::object(), false},
      {Json("1"), Json(1), false},
      {Json(true), Json(1), false},
  };
  // Both argument orders are checked so that each signed/unsigned branch is tried from either
  // side.
  for (const Case& c : cases) {
    EXPECT_EQ(strict_equal(c.a, c.b), c.equal) << c.a.dump() << " vs " << c.b.dump();
    EXPECT_EQ(strict_equal(c.b, c.a), c.equal) << c.b.dump() << " vs " << c.a.dump();
  }
}

TEST(StrictEqual, ObjectsIgnoreMemberOrderArraysDoNot) {
  // Member order differs at both levels, including in the nested object, and the documents still
  // compare equal.
  EXPECT_TRUE(strict_equal(parse(R"({"a":1,"b":{"x":[1,2],"y":null}})"), parse(R"({"b":{"y":null,"x":[1,2]},"a":1})")));
  EXPECT_FALSE(strict_equal(parse(R"({"a":1,"b":2})"), parse(R"({"a":1,"c":2})")));
  // The extra member "b" must make them unequal: the check has to cover keys present on either
  // side, not only those of the first object.
  EXPECT_FALSE(strict_equal(parse(R"({"a":1})"), parse(R"({"a":1,"b":2})")));
  EXPECT_FALSE(strict_equal(parse(R"({"a":[1,2]})"), parse(R"({"a":[2,1]})")));
  // The integer 1 and the float 1.0 stay unequal even inside an array.
  EXPECT_FALSE(strict_equal(parse(R"({"a":[1]})"), parse(R"({"a":[1.0]})")));
  EXPECT_FALSE(strict_equal(parse("[1,2]"), parse("[1,2,3]")));
}

TEST(IsEmptyObject, OnlyTheObjectWithoutMembers) {
  EXPECT_TRUE(is_empty_object(Json::object()));
  EXPECT_FALSE(is_empty_object(parse(R"({"a":1})")));
  EXPECT_FALSE(is_empty_object(Json::array()));
  EXPECT_FALSE(is_empty_object(Json(nullptr)));
  EXPECT_FALSE(is_empty_object(Json("")));
  EXPECT_FALSE(is_empty_object(Json(0)));
}

TEST(MemberOr, TheMemberOrTheFallbackForMissingMembersAndNonObjects) {
  const Json document = parse(R"({"a":1,"n":null})");
  const Json fallback = "none";
  EXPECT_EQ(member_or(document, "a"), Json(1));
  // Addresses are compared: member_or answers with a reference into the document, not with a copy.
  EXPECT_EQ(&member_or(document, "a", fallback), &document["a"]);
  EXPECT_EQ(&member_or(document, "n", fallback), &document["n"]);  // a null member is still a member
  EXPECT_EQ(&member_or(document, "b", fallback), &fallback);
  // The array is not an object, so the fallback object itself comes back.
  EXPECT_EQ(&member_or(parse("[1]"), "a", fallback), &fallback);
  EXPECT_TRUE(member_or(document, "b").is_null());
  // A string is not an object, so the default fallback, null_value(), is returned.
  EXPECT_TRUE(member_or(Json("a"), "a").is_null());
}

TEST(WriteJson, StringEscapes) {
  struct Case {
    std::string text;
    const char* written;
  };
  // Only '"', '\\' and bytes below 0x20 are escaped: '/', 0x7f and high bytes pass through
  // unchanged.
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"say \"hi\"\n", R"("say \"hi\"\n")"},
      {"back\\slash", R"("back\\slash")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"a/b\x7f", "\"a/b\x7f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_json_text(Json(c.text)), c.written);
    EXPECT_EQ(json_text_size(Json(c.text)), std::string_view(c.written).size()) << c.written;
  }
}

TEST(WriteJson, NumbersIntegersAndFloats) {
  struct Case {
    Json value;
    const char* written;
  };
  // Whole floats gain ".0" (100.0), -0.0 keeps its sign, exponents carry no '+' (1e20), and
  // infinities and NaN are written as null.
  const Case cases[] = {
      {Json(std::int64_t{0}), "0"},
      {Json(std::int64_t{-42}), "-42"},
      {Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Json(1.0), "1.0"},
      {Json(100.0), "100.0"},
      {Json(-0.0), "-0.0"},
      {Json(0.1), "0.1"},
      {Json(-2.5), "-2.5"},
      {Json(1e20), "1e20"},
      {Json(1e-7), "1e-7"},
      {Json(1.5e300), "1.5e300"},
      {Json(-1.25e-300), "-1.25e-300"},
      {Json(5e-324), "5e-324"},
      {Json(1.7976931348623157e308), "1.7976931348623157e308"},
      {Json(std::numeric_limits<double>::infinity()), "null"},
      {Json(-std::numeric_limits<double>::infinity()), "null"},
      {Json(std::numeric_limits<double>::quiet_NaN()), "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_json_text(c.value), c.written);
    EXPECT_EQ(json_text_size(c.value), std::string_view(c.written).size()) << c.written;
  }
}

// Every finite double must come back unchanged from its text and still read
// as a float (a '.' or an exponent in it).
TEST(WriteJson, FloatsReadBackExactly) {
  // A fixed seed makes any failing value repeat on the next run.
  std::mt19937_64 random(12345);
  for (int i = 0; i < 20000; ++i) {
    // Raw 64-bit patterns reach subnormals and extreme exponents. Those with an all-ones exponent
    // are infinities or NaN and are skipped on the next line.
    double value = std::bit_cast<double>(random());
    if (!std::isfinite(value)) continue;
    std::string text = to_json_text(Json(value));
    ASSERT_EQ(json_text_size(Json(value)), text.size()) << text;
    // Without a '.' or an 'e', a reader would type the number as an integer.
    ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;
    ASSERT_EQ(text.find('+'), std::string::npos) << text;
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
  }
}

TEST(WriteJson, CompactKeepsMemberOrderAndNesting) {
  // The keys z, a, m are not in sorted order, so matching output shows insertion order is kept;
  // the empty {} and [] are written as such.
  Json document = parse(R"({"z":1,"a":[true,false,null,{"k":"v"}],"m":{},"e":[]})");
  EXPECT_EQ(to_json_text(document), R"({"z":1,"a":[true,false,null,{"k":"v"}],"m":{},"e":[]})");
  EXPECT_EQ(json_text_size(document), to_json_text(document).size());
}

// Texts the writer must keep byte for byte: tricky strings, keys and numbers
// in one table, with the text the writer has always given for them.
TEST(WriteJson, KeepsItsTextForTrickyValues) {
  struct Case {
    Json value;
    std::string written;
  };
  // The odd keys hold a quote, an embedded NUL (kept because the std::string is built with length
  // 4), and a lone high byte. Keys are escaped exactly like string values.
  Json object_with_odd_keys = Json::object();
  object_with_odd_keys["q\"uote"] = 1;
  object_with_odd_keys[std::string("nul\x00", 4)] = "\x1f";
  object_with_odd_keys["\xff"] = Json::array();
  // Escaped bytes sit at the first, eighth and ninth byte of a string, where a block scan changes
  // blocks. The integers sit at digit-count boundaries (9/10, -9999/10000), and the unsigned ones
  // lie above the signed maximum. The floats fix which magnitudes take an exponent: 1e16 and 1e-5
  // do, 12345.0 and 0.001 do not.
  const Case cases[] = {
      {Json(""), R"("")"},
      {Json(std::string("\x00", 1)), R"("\u0000")"},
      {Json("\x0b\x0e\x1b\x7f"), "\"\\u000b\\u000e\\u001b\x7f\""},
      {Json("1234567\""), R"("1234567\"")"},
      {Json("12345678\\"), R"("12345678\\")"},
      {Json("\"12345678\n"), R"("\"12345678\n")"},
      {Json("abcdefgh\x01ijklmnop\x1f"), R"("abcdefgh\u0001ijklmnop\u001f")"},
      {Json("a/b</script>"), R"("a/b</script>")"},
      {Json("\xff\xfe\xc3(\xe2\x82"), "\"\xff\xfe\xc3(\xe2\x82\""},
      {Json("\xe2\x80\xa8 \xf0\x9f\x98\x80 \xc2\x80"), "\"\xe2\x80\xa8 \xf0\x9f\x98\x80 \xc2\x80\""},
      {Json("!#[]\x20\x21\x23\x5b\x5d\x7e\x80"), "\"!#[] !#[]~\x80\""},
      {object_with_odd_keys, "{\"q\\\"uote\":1,\"nul\\u0000\":\"\\u001f\",\"\xff\":[]}"},
      {Json(std::int64_t{9}), "9"},
      {Json(std::int64_t{10}), "10"},
      {Json(std::int64_t{-9999}), "-9999"},
      {Json(std::int64_t{10000}), "10000"},
      {Json(std::int64_t{-1}), "-1"},
      {Json(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
      {Json(std::uint64_t{10000000000000000000u}), "10000000000000000000"},
      {Json(std::uint64_t{9999999999999999999u}), "9999999999999999999"},
      {Json(1e21), "1e21"},
      {Json(123456789012345680.0), "123456789012345680.0"},
      {Json(1e16), "1e16"},
      {Json(12345.0), "12345.0"},
      {Json(0.001), "0.001"},
      {Json(1e-5), "1e-5"},
      {Json(1.5e-10), "1.5e-10"},
      {Json(2.2250738585072014e-308), "2.2250738585072014e-308"},
      {Json(-1.7976931348623157e308), "-1.7976931348623157e308"},
      {Json::parse("[true,false,null,0.5,[],{}]"), "[true,false,null,0.5,[],{}]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_json_text(c.value), c.written);
    EXPECT_EQ(json_text_size(c.value), c.written.size()) << c.written;
  }
}

// A byte-at-a-time escaper, the plainest reading of the format, to check the
// writer's block scan against.
std::string escaped_byte_by_byte(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (byte < 0x20) {
          const char* hex = "0123456789abcdef";
          out += "\\u00";
          out += hex[byte >> 4];
          out += hex[byte & 0xF];
        } else {
          // Every byte from 0x20 up, including 0x7f and high bytes, is copied as it is.
          out += c;
        }
    }
  }
  return out + "\"";
}

// Strings are scanned a word at a time: every byte value, at every place in
// and around a word, next to bytes that sit just beside the ones escaped.
TEST(WriteJson, EveryByteAtEveryPlaceOfABlock) {
  // Every byte value is tried at each of 19 positions, so it lands at the start, middle and end of
  // a word as well as in the tail.
  for (int byte = 0; byte < 256; ++byte) {
    for (std::size_t at = 0; at < 19; ++at) {
      // The filler alternates between '!' (one below '"') and ']' (one above '\\'), so a scan that
      // matches ranges instead of exact bytes would go wrong.
      std::string text(19, at % 2 == 0 ? '!' : ']');
      // A top-bit byte goes five places on, wrapping modulo 19 (at 16 it lands at 2). Since 5 is
      // not a multiple of 19, it never shares a position with `at`.
      text[(at + 5) % 19] = static_cast<char>(0x80 | byte);
      text[at] = static_cast<char>(byte);
      std::string expected = escaped_byte_by_byte(text);
      std::string out;
      write_json_string(out, text);
      ASSERT_EQ(out, expected) << "byte " << byte << " at " << at;
      ASSERT_EQ(json_string_size(text), expected.size()) << "byte " << byte << " at " << at;
    }
  }
}

// Long texts outgrow the output many times over, whether it starts empty, was
// reserved too small, or already holds text.
TEST(WriteJson, LongTextsGrowTheOutput) {
  std::mt19937 random(7);
  std::string text;
  // One byte in eight is drawn from 0..0x22: control bytes, space, '!' or '"'. Control bytes can
  // grow sixfold when escaped, so the output size is hard to guess.
  for (int i = 0; i < 300000; ++i) text += static_cast<char>(random() % 8 == 0 ? random() % 0x23 : 'a' + random() % 26);
  Json document = Json::array({text, Json::object({{"k", text}}), 1.5});
  std::string expected_text = escaped_byte_by_byte(text);
  std::string expected = "[" + expected_text + ",{\"k\":" + expected_text + "},1.5]";

  EXPECT_EQ(to_json_text(document), expected);
  EXPECT_EQ(json_text_size(document), expected.size());
  // A capacity of 1000 is far too small, and the "x" already in the string must survive the
  // appends.
  std::string reserved;
  reserved.reserve(1000);
  reserved = "x";
  write_json(reserved, document);
  EXPECT_EQ(reserved, "x" + expected);
  std::string exact;
  // A capacity of exactly the final size must be enough, with no growth past it.
  exact.reserve(expected.size());
  write_json(exact, document);
  EXPECT_EQ(exact, expected);
}

// write_json appends and never clears `out`, and the quote in the key is escaped.
TEST(WriteJson, AppendsToExistingText) {
  std::string out = "prefix:";
  write_json(out, parse(R"({"k\"":[1.5]})"));
  EXPECT_EQ(out, R"(prefix:{"k\"":[1.5]})");
}

}  // namespace
}  // namespace platform::json
