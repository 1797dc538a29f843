/*
 * Tests percent and form decoding, query splitting, QueryForm lookups of required and optional
 * fields, the integer and boolean parsers, and the check of URI references, each by the values
 * expected for literal inputs.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/web/form.h"
#include "platform/web/percent.h"
#include "platform/web/query.h"
#include "platform/web/uri.h"

namespace platform::web {
namespace {

TEST(PercentDecoding, PathSegmentsAndFormText) {
  EXPECT_EQ(percent_decode_lossy("a%2Db"), "a-b");
  EXPECT_EQ(percent_decode_lossy("a+b"), "a+b");  // "+" is literal in a path
  EXPECT_EQ(percent_decode_lossy("a%20b"), "a b");
  EXPECT_EQ(percent_decode_lossy("100%"), "100%");  // malformed escapes stay as they are
  EXPECT_EQ(percent_decode_lossy("%zz%4"), "%zz%4");
  // "%FF" decodes to a byte that is no UTF-8, so U+FFFD (EF BF BD) comes back.
  EXPECT_EQ(percent_decode_lossy("%FF"), "\xEF\xBF\xBD");
  EXPECT_EQ(form_decode_lossy("a+b%2Bc"), "a b+c");
  // Without any escape: "+" still means a blank in form text, and bytes
  // that are no UTF-8 are still replaced.
  EXPECT_EQ(form_decode_lossy("a+b"), "a b");
  // There is no "%" here, so the fast path runs, yet the cut-off two-byte sequence is still
  // replaced.
  EXPECT_EQ(percent_decode_lossy("caf\xC3"), "caf\xEF\xBF\xBD");
  EXPECT_EQ(form_decode_lossy("plain"), "plain");
}

TEST(ParseQuery, SplitsDecodesAndKeepsOrder) {
  // The "&&" leaves an empty piece that is skipped, "flag" gets an empty value and "=v" an empty
  // key. "x=1=2" splits at its first "=", lower-case hex is decoded, and a lone "%C3" becomes
  // U+FFFD.
  auto pairs = parse_query("b=2&&a=1&flag&=v&x=1=2&sp=a+b&enc=%2C%e2%82%ac&bad=%C3");
  ASSERT_EQ(pairs.size(), 8u);
  auto expect = [&](std::size_t i, std::string key, std::string value) {
    EXPECT_EQ(pairs[i].key, key) << i;
    EXPECT_EQ(pairs[i].value, value) << i;
  };
  expect(0, "b", "2");
  expect(1, "a", "1");
  expect(2, "flag", "");
  expect(3, "", "v");
  expect(4, "x", "1=2");
  expect(5, "sp", "a b");
  expect(6, "enc", ",\xE2\x82\xAC");
  expect(7, "bad", "\xEF\xBF\xBD");
  EXPECT_TRUE(parse_query("").empty());
  EXPECT_TRUE(parse_query("&&&").empty());
}

TEST(QueryForm, RequiredTakesTheFirstOccurrenceAndFailsWhenMissing) {
  QueryForm form("type=Team&type=player&type.x=z");
  EXPECT_EQ(form.required("type", parse_text), "Team");
  EXPECT_FALSE(form.failed());

  // Key matching is exact and case-sensitive: "Type" and "types" name nothing, and "type"
  // appearing as a value does not count.
  for (const char* query : {"", "Type=team", "types=team", "_method=type"}) {
    QueryForm missing(query);
    EXPECT_EQ(missing.required("type", parse_text), std::nullopt) << query;
    ASSERT_TRUE(missing.failed()) << query;
    EXPECT_EQ(missing.errors(), std::vector<std::string>{"missing field `type`"});
  }

  // A key with an empty value is present, so required succeeds with the empty string.
  QueryForm empty("type=");
  EXPECT_EQ(empty.required("type", parse_text), "");
  EXPECT_FALSE(empty.failed());

  QueryForm bad("n=x");
  EXPECT_EQ(bad.required("n", parse_integer<int>), std::nullopt);
  EXPECT_EQ(bad.errors(), std::vector<std::string>{"field `n`: invalid digit found in string"});
}

TEST(QueryForm, KeysAreCutAtTheFirstDotOrBracket) {
  QueryForm form("type.x=team&id[0]=a&_method=PUT");
  EXPECT_EQ(form.optional("type", parse_text), "team");
  EXPECT_EQ(form.optional("id", parse_text), "a");
  EXPECT_EQ(form.occurrences("_method"), 0u);
}

TEST(QueryForm, OptionalIsAbsentWhenMissingMalformedOrRepeated) {
  struct Case {
    const char* query;
    std::optional<std::uint64_t> count;
  };
  // optional gives nullopt for missing, malformed, negative, repeated or overflowing values
  // without marking the form failed. "%2B7" decodes to "+7", which parse_integer accepts, and the
  // last value is one past the largest uint64_t.
  const Case cases[] = {
      {"count=5", 5},
      {"count=%2B7", 7},
      {"count=+7", std::nullopt},  // a raw "+" reads as a blank, and " 7" is no number
      {"count=5&count=6", std::nullopt}, {"count=abc", std::nullopt},
      {"count=-1", std::nullopt}, {"count=", std::nullopt}, {"count", std::nullopt}, {"", std::nullopt},
      {"count=5&count=x", std::nullopt}, {"count=18446744073709551616", std::nullopt},
  };
  for (const Case& c : cases) {
    QueryForm form(c.query);
    EXPECT_EQ(form.optional("count", parse_integer<std::uint64_t>), c.count) << c.query;
    EXPECT_FALSE(form.failed()) << c.query;
  }
  QueryForm spaced("id=a+b&other=a%2Cb");
  EXPECT_EQ(spaced.optional("id", parse_text), "a b");
  EXPECT_EQ(spaced.optional("other", parse_text), "a,b");
}

TEST(QueryForm, StrictFormsNoticeKeysThatNameNoField) {
  // Keys are compared case-sensitively after cutting at "." or "[", and "_method" is not counted
  // as outside the allowed set. An empty query has no keys at all.
  EXPECT_FALSE(QueryForm("season=3&day=1&_method=x").has_key_outside({"season", "day"}));
  EXPECT_TRUE(QueryForm("Season=3").has_key_outside({"season", "day"}));
  EXPECT_TRUE(QueryForm("id=x").has_key_outside({"season", "day"}));
  EXPECT_FALSE(QueryForm("season.x=3").has_key_outside({"season"}));
  EXPECT_FALSE(QueryForm("").has_key_outside({"season"}));
}

TEST(QueryForm, CustomParsersWithTextErrors) {
  // A custom parser returns Expected with a text error, which required reports prefixed with the
  // field name.
  auto parse_order = [](std::string_view v) -> Expected<int, std::string> {
    if (v == "asc") return 1;
    return Unexpected(std::string("expected one of Asc, Desc"));
  };
  QueryForm form("order=asc&o=nope");
  EXPECT_EQ(form.optional("order", parse_order), 1);
  EXPECT_EQ(form.required("o", parse_order), std::nullopt);
  EXPECT_EQ(form.errors(), std::vector<std::string>{"field `o`: expected one of Asc, Desc"});
}

// One leading "+" or "-" is accepted and the range is the type's own. A "-" on an unsigned type is
// an invalid digit, not an overflow, and so are blanks, hex prefixes and dots.
TEST(ParseInteger, SignsRangesAndDigitsOnly) {
  EXPECT_EQ(parse_integer<std::int8_t>("-128").value(), -128);
  EXPECT_EQ(parse_integer<std::int8_t>("+127").value(), 127);
  EXPECT_EQ(parse_integer<std::int8_t>("128").error().kind, IntParseError::Kind::PosOverflow);
  EXPECT_EQ(parse_integer<std::int8_t>("-129").error().kind, IntParseError::Kind::NegOverflow);
  EXPECT_EQ(parse_integer<std::uint8_t>("255").value(), 255);
  EXPECT_EQ(parse_integer<std::uint8_t>("256").error().kind, IntParseError::Kind::PosOverflow);
  EXPECT_EQ(parse_integer<std::uint8_t>("-1").error().kind, IntParseError::Kind::InvalidDigit);
  EXPECT_EQ(parse_integer<std::int64_t>("-9223372036854775808").value(), INT64_MIN);
  EXPECT_EQ(parse_integer<std::uint16_t>("").error().kind, IntParseError::Kind::Empty);
  for (const char* text : {"+", "-", " 1", "1 ", "0x10", "1.0", "++1"}) {
    EXPECT_EQ(parse_integer<std::int32_t>(text).error().kind, IntParseError::Kind::InvalidDigit) << text;
  }
  EXPECT_EQ(parse_integer<std::uint16_t>("70000").error().debug(), "IntParseError { kind: PosOverflow }");
}

TEST(ParseBool, BooleanWordsIgnoringCase) {
  // Words are matched ignoring case, and an empty value reads as true; digits, single letters and
  // longer words are refused.
  for (const char* yes : {"true", "YES", "On", ""}) EXPECT_TRUE(parse_bool(yes).value()) << yes;
  for (const char* no : {"false", "No", "OFF"}) EXPECT_FALSE(parse_bool(no).value()) << no;
  for (const char* other : {"1", "0", "t", "yess"}) EXPECT_FALSE(parse_bool(other).has_value()) << other;
}

TEST(UriReference, AcceptsReferencesAndRefusesBlanksAndBadEscapes) {
  // Empty, relative, fragment-only and bracketed IPv6 references pass. A raw blank, a short or
  // non-hex escape, raw non-ASCII bytes, a scheme starting with a digit, a non-numeric port, '"'
  // and '{', and an unclosed bracket are refused.
  for (const char* good : {"https://video.example/embed/abc?", "https://video.example/embed/a-b?start=30&autoplay=1",
                           "/relative/path", "path", "?q", "#frag", "", "http://[::1]:8080/x", "mailto:a@b",
                           "http://user:pw@host:80/p%20q"}) {
    EXPECT_TRUE(is_uri_reference(good)) << good;
  }
  for (const char* bad : {"https://video.example/embed/a b?", "/x%2", "/x%zz", "/caf\xC3\xA9", "1http://x",
                          "http://host:port/", "/a\"b", "/a{b}", "http://[::1/"}) {
    EXPECT_FALSE(is_uri_reference(bad)) << bad;
  }
}

}  // namespace
}  // namespace platform::web
