/*
 * Checks the readers against values parsed from one-line TOML documents. Whole failure texts are
 * compared, so the wording, key path, profile and file are all pinned down. Each parsed value is
 * stamped with profile p and file /f.toml. The view used for records carries profile sel instead,
 * which shows which failures take their place from the value and which from the view.
 */
#include "platform/config/record_reader.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/config/toml_document.h"

namespace platform::config {
namespace {

// The value of `key` in a one-line TOML document "key = <literal>".
Value parsed(const std::string& literal) {
  // The source name given to the parser is not the file expected in failures; that file comes from
  // the origin stamped below.
  auto table = parse_toml("key = " + literal, "inline");
  EXPECT_TRUE(table.has_value()) << literal;
  Value value = *table->find("key");
  // Parsing leaves origins empty, so this stamp is what puts p and /f.toml into every expected
  // failure.
  value.set_origin_deep(Origin{"p", "/f.toml"});
  return value;
}

std::string outcome(const Expected<std::uint64_t, ConfigError>& read) {
  // Folding success and failure into one string lets each case state a single expected outcome.
  return read ? std::to_string(*read) : read.error().description();
}

TEST(ReadUnsigned, AcceptsOnlyIntegersInRange) {
  constexpr std::uint64_t u64 = std::numeric_limits<std::uint64_t>::max();
  constexpr std::uint64_t u32 = std::numeric_limits<std::uint32_t>::max();
  struct Case {
    std::string literal;
    std::uint64_t max;
    std::string outcome;
  };
  // 9223372036854775807 is the largest value an int64 holds, so it is the top of what
  // read_unsigned can ever return, even with the 64-bit max.
  const Case cases[] = {
      {"0", u64, "0"},
      {"9223372036854775807", u64, "9223372036854775807"},
      {"-1", u64,
       "invalid value: found integer -1, expected an unsigned 64-bit integer (key `k`, profile `p`, file `/f.toml`)"},
      {"4294967295", u32, "4294967295"},
      {"4294967296", u32,
       "invalid value: found integer 4294967296, expected an unsigned 32-bit integer (key `k`, profile `p`, file "
       "`/f.toml`)"},
      {"65536", 65535,
       "invalid value: found integer 65536, expected an unsigned 16-bit integer (key `k`, profile `p`, file "
       "`/f.toml`)"},
      {"11", 10, "invalid value: found integer 11, expected an integer from 0 to 10 (key `k`, profile `p`, file `/f.toml`)"},
      // Nothing is converted: other kinds are wrong whatever they hold.
      {"2.5", u64, "invalid type: found float 2.5, expected an unsigned 64-bit integer (key `k`, profile `p`, file `/f.toml`)"},
      {"\"20\"", u64,
       "invalid type: found string \"20\", expected an unsigned 64-bit integer (key `k`, profile `p`, file `/f.toml`)"},
      {"true", u64,
       "invalid type: found boolean true, expected an unsigned 64-bit integer (key `k`, profile `p`, file `/f.toml`)"},
      {"1979-05-27T07:32:00Z", u64,
       "invalid type: found date-time 1979-05-27T07:32:00Z, expected an unsigned 64-bit integer (key `k`, profile "
       "`p`, file `/f.toml`)"},
      {"[1]", u64, "invalid type: found array, expected an unsigned 64-bit integer (key `k`, profile `p`, file `/f.toml`)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    EXPECT_EQ(outcome(read_unsigned(parsed(c.literal), "k", c.max)), c.outcome);
  }
}

TEST(ReadString, QuotesFoundTextOnOneLine) {
  // Quotes, a newline and byte 0x01 in the found text come back escaped, which keeps the failure
  // message on one line.
  auto read = read_boolean(parsed(R"("a \"b\"\n\u0001")"), "k");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().description(),
            R"(invalid type: found string "a \"b\"\n\u0001", expected a boolean (key `k`, profile `p`, file `/f.toml`))");
  EXPECT_EQ(*read_string(parsed("'x'"), "k"), "x");
}

TEST(RecordReader, ReadsTablesByNameAndArraysByPosition) {
  View view;
  view.profile = "sel";
  view.file = "/f.toml";
  Value table = parsed("{ name = 'n', extra = 1 }");
  Value array = parsed("['n', 7, 'ignored']");

  auto by_name = RecordReader::open(view, table, "rec", "Rec", 2);
  ASSERT_TRUE(by_name.has_value());
  EXPECT_EQ(*by_name->required_string(0, "name"), "n");
  // Absent from the table, count reads as no value rather than a failure, and extra is never
  // looked at.
  EXPECT_EQ(*by_name->optional_unsigned(1, "count"), std::nullopt);
  EXPECT_EQ(by_name->field_path(1, "count"), "rec.count");

  auto by_position = RecordReader::open(view, array, "rec", "Rec", 2);
  ASSERT_TRUE(by_position.has_value());
  EXPECT_EQ(*by_position->required_string(0, "name"), "n");
  EXPECT_EQ(*by_position->optional_unsigned(1, "count"), 7u);
  EXPECT_EQ(by_position->field_path(1, "count"), "rec[1]");

  auto missing = by_name->required_string(2, "other");
  ASSERT_FALSE(missing.has_value());
  // The profile here is sel, not p: a missing field has no value, so its place comes from the
  // view.
  EXPECT_EQ(missing.error().description(), "missing field `other` (key `rec`, profile `sel`, file `/f.toml`)");

  auto short_array = RecordReader::open(view, array, "rec", "Rec", 4);
  ASSERT_FALSE(short_array.has_value());
  // Three elements against four fields fail at open, before any field is read.
  EXPECT_EQ(short_array.error().description(),
            "invalid length: found 3, expected struct Rec with 4 elements (key `rec`, profile `p`, file `/f.toml`)");

  auto wrong_kind = RecordReader::open(view, parsed("1"), "rec", "Rec", 2);
  ASSERT_FALSE(wrong_kind.has_value());
  EXPECT_EQ(wrong_kind.error().description(),
            "invalid type: found integer 1, expected struct Rec (key `rec`, profile `p`, file `/f.toml`)");
}

}  // namespace
}  // namespace platform::config
