// Every encoding listed by the public MessagePack test suite must decode to
// its value at the reader's level: scalars as item headers, str/bin/ext by
// their payloads, arrays and maps through the JSON conversion.
#include <fstream>

#include <gtest/gtest.h>

#include "platform/msgpack/json_value.h"
#include "platform/msgpack/reader.h"
#include "testing/common/hex_bytes.h"
#include "testing/msgpack/fixtures.h"

namespace platform::msgpack {
namespace {

using testing_msgpack::Bytes;
using testing_tools::hex_bytes;

// The directory comes from a build-time macro; the suite file is one JSON object of named groups.
const std::string kSuitePath = std::string(TOVREL_CONFORMANCE_DIR) + "/msgpack-test-suite/msgpack-test-suite.json";

// Integers are compared as decimal text, so unsigned and signed items share one comparison and
// values beyond the range of a JSON number can still be matched.
std::string integer_text(const Item& item) {
  return item.type == Item::Type::UInt ? std::to_string(item.uint) : std::to_string(item.sint);
}

// Reads `width` bytes starting at `from`, most significant first: bytes 01 02 with width 2 give
// 0x0102 = 258. The caller keeps from + width within `bytes` and width at most 8.
std::uint64_t big_endian(const Bytes& bytes, std::size_t from, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = value << 8 | bytes[from + i];
  return value;
}

// The timestamp extension (type -1): 4 bytes of seconds; 8 bytes holding 30
// bits of nanoseconds over 34 bits of seconds; or 4 bytes of nanoseconds then
// 8 bytes of signed seconds.
nlohmann::json decode_timestamp(const Bytes& payload) {
  // The result is the pair [seconds, nanoseconds]; the 32-bit form has no nanoseconds.
  if (payload.size() == 4) return {big_endian(payload, 0, 4), 0};
  if (payload.size() == 8) {
    const std::uint64_t both = big_endian(payload, 0, 8);
    // The low 34 bits are the seconds and the top 30 bits are the nanoseconds.
    return {both & 0x3ffffffffull, both >> 34};
  }
  // The 12-byte form has the nanoseconds in bytes 0..3 and the signed seconds in bytes 4..11, so
  // the order in the pair is swapped.
  return {static_cast<std::int64_t>(big_endian(payload, 4, 8)), big_endian(payload, 0, 4)};
}

// Lower-case hex pairs joined by '-', the suite's own form: {0x01, 0xab} gives "01-ab", and no
// bytes give "".
std::string hex_of(const Bytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : bytes) {
    if (!text.empty()) text += '-';
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

// Checks one encoding against its case; the reader must end exactly at the end.
void check_encoding(const nlohmann::json& entry, const std::string& hex) {
  // The trace names the encoding and its case, so any failed expectation below shows which entry
  // it came from.
  SCOPED_TRACE(hex + " for " + entry.dump());
  Bytes bytes = hex_bytes(hex);
  MemorySource source(bytes);
  Reader reader(source);

  // Containers are compared through their JSON dump text, so key order and number formatting must
  // match the suite exactly.
  if (entry.contains("array") || entry.contains("map")) {
    auto value = read_json_value(reader);
    ASSERT_TRUE(value.has_value()) << value.error().message();
    const auto& wanted = entry.contains("array") ? entry["array"] : entry["map"];
    EXPECT_EQ(value->dump(), wanted.dump());
  } else {
    auto item = reader.next();
    ASSERT_TRUE(item.has_value()) << item.error().message();
    // Reads the payload that follows the item's header. On failure it records the failure and
    // gives no bytes, so the comparison that follows fails too.
    auto payload = [&]() -> Bytes {
      auto bytes = reader.read_bytes(item->length);
      EXPECT_TRUE(bytes.has_value()) << testing_msgpack::error_text(bytes);
      return bytes.has_value() ? *bytes : Bytes{};
    };
    if (entry.contains("nil")) {
      EXPECT_EQ(item->type, Item::Type::Nil);
    } else if (entry.contains("bool")) {
      EXPECT_EQ(item->type, Item::Type::Bool);
      EXPECT_EQ(item->boolean, entry["bool"].get<bool>());
    } else if (entry.contains("binary")) {
      ASSERT_EQ(item->type, Item::Type::Bin);
      EXPECT_EQ(hex_of(payload()), entry["binary"].get<std::string>());
    } else if (entry.contains("string")) {
      ASSERT_EQ(item->type, Item::Type::Str);
      // Strings are read through read_text rather than as raw bytes, so the reader's text path is
      // what gets checked.
      auto text = reader.read_text(item->length);
      ASSERT_TRUE(text.has_value()) << text.error().message();
      EXPECT_EQ(*text, entry["string"].get<std::string>());
    } else if (entry.contains("number") || entry.contains("bignum")) {
      if (item->is_integer()) {
        // A "bignum" case holds its value as a string, while a "number" case is dumped to get its
        // text.
        const std::string wanted =
            entry.contains("bignum") ? entry["bignum"].get<std::string>() : entry["number"].dump();
        EXPECT_EQ(integer_text(*item), wanted);
      } else {
        ASSERT_TRUE(item->type == Item::Type::Float32 || item->type == Item::Type::Float64);
        // Floats are compared exactly as doubles. Float32 items are expected to hold their value
        // already widened in `real`.
        EXPECT_EQ(item->real, entry["number"].get<double>());
      }
    } else if (entry.contains("timestamp")) {
      ASSERT_EQ(item->type, Item::Type::Ext);
      EXPECT_EQ(item->ext_type, -1);
      Bytes bytes = payload();
      // These are the only payload sizes decode_timestamp reads correctly.
      ASSERT_TRUE(bytes.size() == 4 || bytes.size() == 8 || bytes.size() == 12);
      EXPECT_EQ(decode_timestamp(bytes), entry["timestamp"]);
    } else if (entry.contains("ext")) {
      ASSERT_EQ(item->type, Item::Type::Ext);
      EXPECT_EQ(item->ext_type, entry["ext"][0].get<int>());
      EXPECT_EQ(hex_of(payload()), entry["ext"][1].get<std::string>());
    } else {
      // An unknown kind of case fails here rather than passing with nothing checked.
      ADD_FAILURE() << "a kind of case this test does not know";
    }
  }
  // Only a reader that has used up every byte fails at the next marker with the end-of-input text.
  // Any other result means the value was decoded short.
  EXPECT_EQ(testing_msgpack::error_text(reader.next()), "IO error while reading marker: failed to fill whole buffer") << "bytes left after the value";
}

TEST(MsgpackTestSuite, EveryEncodingDecodesToItsValue) {
  std::ifstream file(kSuitePath);
  // A missing suite file fails the test instead of skipping it.
  ASSERT_TRUE(file) << "cannot read " << kSuitePath;
  const nlohmann::json suite = nlohmann::json::parse(file);
  // An empty suite would make the loop below pass with nothing checked.
  ASSERT_FALSE(suite.empty()) << kSuitePath;
  for (const auto& [group, entries] : suite.items()) {
    SCOPED_TRACE(group);
    // One entry may list several encodings of the same value, and each one is checked on its own.
    for (const auto& entry : entries)
      for (const auto& hex : entry["msgpack"]) check_encoding(entry, hex.get<std::string>());
  }
}

}  // namespace
}  // namespace platform::msgpack
