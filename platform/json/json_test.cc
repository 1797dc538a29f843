#include "platform/json/json.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>

#include <gtest/gtest.h>

namespace platform::json {
namespace {

Json parse(const char* text) { return Json::parse(text); }

TEST(StrictEqual, NumbersAreTypeStrictButIntegersIgnoreSignedness) {
  struct Case {
    Json a;
    Json b;
    bool equal;
  };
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
  for (const Case& c : cases) {
    EXPECT_EQ(strict_equal(c.a, c.b), c.equal) << c.a.dump() << " vs " << c.b.dump();
    EXPECT_EQ(strict_equal(c.b, c.a), c.equal) << c.b.dump() << " vs " << c.a.dump();
  }
}

TEST(StrictEqual, ObjectsIgnoreMemberOrderArraysDoNot) {
  EXPECT_TRUE(strict_equal(parse(R"({"a":1,"b":{"x":[1,2],"y":null}})"), parse(R"({"b":{"y":null,"x":[1,2]},"a":1})")));
  EXPECT_FALSE(strict_equal(parse(R"({"a":1,"b":2})"), parse(R"({"a":1,"c":2})")));
  EXPECT_FALSE(strict_equal(parse(R"({"a":1})"), parse(R"({"a":1,"b":2})")));
  EXPECT_FALSE(strict_equal(parse(R"({"a":[1,2]})"), parse(R"({"a":[2,1]})")));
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
  EXPECT_EQ(&member_or(document, "a", fallback), &document["a"]);
  EXPECT_EQ(&member_or(document, "n", fallback), &document["n"]);  // a null member is still a member
  EXPECT_EQ(&member_or(document, "b", fallback), &fallback);
  EXPECT_EQ(&member_or(parse("[1]"), "a", fallback), &fallback);
  EXPECT_TRUE(member_or(document, "b").is_null());
  EXPECT_TRUE(member_or(Json("a"), "a").is_null());
}

TEST(WriteJson, StringEscapes) {
  struct Case {
    std::string text;
    const char* written;
  };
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
  std::mt19937_64 random(12345);
  for (int i = 0; i < 20000; ++i) {
    double value = std::bit_cast<double>(random());
    if (!std::isfinite(value)) continue;
    std::string text = to_json_text(Json(value));
    ASSERT_EQ(json_text_size(Json(value)), text.size()) << text;
    ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;
    ASSERT_EQ(text.find('+'), std::string::npos) << text;
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
  }
}

TEST(WriteJson, CompactKeepsMemberOrderAndNesting) {
  Json document = parse(R"({"z":1,"a":[true,false,null,{"k":"v"}],"m":{},"e":[]})");
  EXPECT_EQ(to_json_text(document), R"({"z":1,"a":[true,false,null,{"k":"v"}],"m":{},"e":[]})");
  EXPECT_EQ(json_text_size(document), to_json_text(document).size());
}

TEST(WriteJson, AppendsToExistingText) {
  std::string out = "prefix:";
  write_json(out, parse(R"({"k\"":[1.5]})"));
  EXPECT_EQ(out, R"(prefix:{"k\"":[1.5]})");
}

}  // namespace
}  // namespace platform::json
