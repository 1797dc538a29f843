/*
 * Tests the conversion of MessagePack to JSON. Most cases decode bytes written in hex through a
 * streaming Reader over memory, then check either the dump() text or the exact error text, and
 * check that the reader's depth is back at zero afterwards. A second group runs decode_json_value,
 * which decodes straight from memory, and the tree decoder on the same bytes and requires each to
 * agree with the streaming reader. Those inputs include refused, cut-short and over-claiming
 * inputs, repeated keys, and nesting on both sides of each decoder's depth limit.
 */
#include "platform/msgpack/json_value.h"
#include "platform/msgpack/tree_value.h"

#include <gtest/gtest.h>

#include "testing/common/byte_sources.h"
#include "testing/common/hex_bytes.h"
#include "testing/msgpack/fixtures.h"

namespace platform::msgpack {
namespace {

using json::Json;
using testing_msgpack::Bytes;
using testing_tools::hex_bytes;
using testing_msgpack::nested_arrays;
using testing_msgpack::pack;

// Checks the depth whatever the outcome, so a failure that stops deep inside nested containers
// must still have left every container it entered.
Expected<Json, DecodeError> decode(const Bytes& bytes) {
  MemorySource source(bytes);
  Reader reader(source);
  auto value = read_json_value(reader);
  EXPECT_EQ(reader.depth(), 0u);
  return value;
}

// Each pair is input hex and expected dump text. For example, 82-a1-62-01-a1-61-02 is a fixmap of
// two entries, "b" to 1 and then "a" to 2, and its dump keeps that stored order.
TEST(JsonValue, ConversionTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"c0", "null"},
      {"c3", "true"},
      {"c2", "false"},
      {"cf-ff-ff-ff-ff-ff-ff-ff-ff", "18446744073709551615"},
      {"d3-80-00-00-00-00-00-00-00", "-9223372036854775808"},
      {"ca-3f-00-00-00", "0.5"},
      {"cb-3f-f8-00-00-00-00-00-00", "1.5"},
      {"ca-7f-c0-00-00", "null"},                     // NaN
      {"cb-7f-f0-00-00-00-00-00-00", "null"},         // +inf
      {"ca-ff-80-00-00", "null"},                     // -inf
      {"a5-68-c3-a9-6c-6c", "\"h\xc3\xa9ll\""},
      {"93-01-a1-61-90", "[1,\"a\",[]]"},
      {"80", "{}"},
      {"82-a1-62-01-a1-61-02", "{\"b\":1,\"a\":2}"},  // stored order, not sorted
      {"83-a1-61-01-a1-62-02-a1-61-03", "{\"a\":3,\"b\":2}"},  // repeated key: later value, first place
      {"81-a1-6b-92-c0-81-a0-c3", "{\"k\":[null,{\"\":true}]}"},
  };
  // Any case that fails prints its own error message, so a broken row names the cause.
  for (auto [hex, json_text] : cases) {
    auto value = decode(hex_bytes(hex));
    ASSERT_TRUE(value.has_value()) << hex << ": " << value.error().message();
    EXPECT_EQ(value->dump(), json_text) << hex;
  }
}

// Int 8 (0xd0) and int 64 (0xd3) holding 5 give an unsigned JSON number, just as a positive fixint
// and a uint 8 do. Only a negative value, here the negative fixint 0xff (-1), gives a signed one.
TEST(JsonValue, IntegersAreUnsignedWhenNonNegativeWhateverTheEncoding) {
  for (const char* hex : {"05", "d0-05", "d3-00-00-00-00-00-00-00-05", "cc-05"}) {
    auto value = decode(hex_bytes(hex));
    EXPECT_TRUE(value->is_number_unsigned()) << hex;
    EXPECT_EQ(value->get<std::uint64_t>(), 5u);
  }
  auto negative = decode(hex_bytes("ff"));
  EXPECT_TRUE(negative->is_number_integer() && !negative->is_number_unsigned());
  EXPECT_EQ(negative->get<std::int64_t>(), -1);
}

// Covers bin and ext at the top level and inside containers, non-str map keys of several kinds,
// str payloads that are not UTF-8, the reserved marker, and input that ends. In 92-01 the array
// claims two elements, but the input ends after one, so reading the second marker fails.
TEST(JsonValue, RefusedValues) {
  const std::pair<Bytes, const char*> cases[] = {
      {hex_bytes("c4-01-00"), "invalid type: byte array, expected any valid JSON value"},
      {hex_bytes("d4-01-00"), "invalid type: newtype struct, expected any valid JSON value"},
      {hex_bytes("92-01-c7-00-05"), "invalid type: newtype struct, expected any valid JSON value"},
      {hex_bytes("81-a1-61-91-c4-00"), "invalid type: byte array, expected any valid JSON value"},
      {hex_bytes("81-01-02"), "invalid type: integer `1`, expected a string key"},
      {hex_bytes("81-c4-01-61-02"), "invalid type: byte array, expected a string key"},
      {hex_bytes("81-90-02"), "invalid type: sequence, expected a string key"},
      {hex_bytes("81-c0-02"), "invalid type: unit value, expected a string key"},
      {hex_bytes("a2-61-ff"), "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 1"},
      {hex_bytes("81-a1-ff-01"), "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
      {hex_bytes("c1"), "wrong msgpack marker Reserved"},
      {hex_bytes(""), "IO error while reading marker: failed to fill whole buffer"},
      {hex_bytes("92-01"), "IO error while reading marker: failed to fill whole buffer"},
  };
  for (const auto& [bytes, message] : cases) {
    auto value = decode(bytes);
    ASSERT_FALSE(value.has_value()) << message;
    EXPECT_EQ(testing_msgpack::error_text(value), message);
  }
}

// Accepting 1023 arrays and refusing 1024 pins the limit exactly. The walk follows element 0 down
// each level and counts the arrays until it reaches the innermost value.
TEST(JsonValue, DepthLimit) {
  auto deepest = decode(nested_arrays(1023));
  ASSERT_TRUE(deepest.has_value());
  const Json* inner = &*deepest;
  int levels = 0;
  while (inner->is_array()) {
    inner = &(*inner)[0];
    ++levels;
  }
  EXPECT_EQ(levels, 1023);

  EXPECT_EQ(testing_msgpack::error_text(decode(nested_arrays(1024))), "depth limit exceeded");

  // Builds 1024 fixmaps nested inside each other, each holding one entry under key "k" (0x81,
  // 0xa1, 0x6b), with the value 1 innermost. Maps count toward the same limit, and dropping the
  // outer three bytes leaves 1023 levels, which decode.
  Bytes maps;
  for (int i = 0; i < 1024; ++i) maps.insert(maps.end(), {0x81, 0xa1, 0x6b});
  maps.push_back(0x01);
  EXPECT_EQ(testing_msgpack::error_text(decode(maps)), "depth limit exceeded");
  EXPECT_TRUE(decode(Bytes(maps.begin() + 3, maps.end())).has_value());
}

// One Reader over two back-to-back values. Each call consumes exactly one value, and a third call
// at the end of the input fails while reading a marker.
TEST(JsonValue, ReadsOneValueAndLeavesTheRest) {
  Bytes bytes = hex_bytes("92-01-02-a1-78");
  testing_tools::TrickleSource source(bytes);
  Reader reader(source);
  EXPECT_EQ(read_json_value(reader)->dump(), "[1,2]");
  EXPECT_EQ(read_json_value(reader)->dump(), "\"x\"");
  EXPECT_EQ(testing_msgpack::error_text(read_json_value(reader)), "IO error while reading marker: failed to fill whole buffer");
}

// The packed document mixes int64, double, multi-byte UTF-8, a nested map and an empty key. Every
// strict prefix, including the empty one, must fail with an IO error of either kind, never with
// another kind of error or with a value.
TEST(JsonValue, TruncationAtEveryPositionIsAnIoError) {
  const Bytes whole = pack([](auto& p) {
    p.pack_map(2);
    p.pack_str(5);
    p.pack_str_body("items", 5);
    p.pack_array(3);
    p.pack_int64(-300000);
    p.pack_double(2.75);
    p.pack_str(4);
    p.pack_str_body("t\xc3\xa9x", 4);
    p.pack_str(1);
    p.pack_str_body("n", 1);
    p.pack_map(1);
    p.pack_str(0);
    p.pack_str_body("", 0);
    p.pack_uint32(70000);
  });
  ASSERT_EQ(decode(whole)->dump(), "{\"items\":[-300000,2.75,\"t\xc3\xa9x\"],\"n\":{\"\":70000}}");
  for (std::size_t size = 0; size < whole.size(); ++size) {
    auto value = decode(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
    ASSERT_FALSE(value.has_value()) << "cut at " << size;
    const auto kind = value.error().kind();
    EXPECT_TRUE(kind == DecodeError::Kind::IoMarker || kind == DecodeError::Kind::IoData) << "cut at " << size;
  }
}


// The decoder over memory must give exactly what the streaming reader gives:
// the same value (types and member order included) or the same error.
void expect_same_as_reader(const Bytes& bytes, const std::string& what) {
  // The streaming reader's outcome is the reference. The memory decoder must match it in success
  // or failure, then in value or error.
  auto streamed = decode(bytes);
  Json from_memory;
  auto direct = decode_json_value(bytes, from_memory);
  ASSERT_EQ(direct.has_value(), streamed.has_value()) << what;
  if (streamed.has_value()) {
    EXPECT_EQ(from_memory.dump(), streamed->dump()) << what;
    EXPECT_TRUE(json::strict_equal(from_memory, *streamed)) << what;
  } else {
    // Errors must agree in both their message and their debug form.
    EXPECT_EQ(direct.error().message(), streamed.error().message()) << what;
    EXPECT_EQ(direct.error().debug(), streamed.error().debug()) << what;
  }
  // The tree's decoder takes no value the reader refuses, and a value it
  // takes is the reader's, number kinds and member order included.
  json::Tree tree;
  // The tree decoder may refuse inputs the reader takes, so only its successes are compared. A
  // success on input the reader refuses fails at once.
  if (decode_tree_value(bytes, tree, tree.root())) {
    ASSERT_TRUE(streamed.has_value()) << what;
    const Json held = tree.to_json();
    EXPECT_EQ(held.dump(), streamed->dump()) << what;
    EXPECT_TRUE(json::strict_equal(held, *streamed)) << what;
    EXPECT_EQ(held.type(), streamed->type()) << what;
    std::string text;
    // The tree's own text output must match to_json_text of the reader's value.
    tree.append_json(text);
    EXPECT_EQ(text, json::to_json_text(*streamed)) << what;
  }
}

// What only the streaming reader takes: the tree's decoder refuses it.
bool tree_takes(const Bytes& bytes) {
  json::Tree tree;
  return decode_tree_value(bytes, tree, tree.root());
}

// A map of `count` entries "k0".."k<count-1>" whose last key repeats the first.
Bytes map_with_repeated_key(int count) {
  return pack([count](auto& p) {
    p.pack_map(static_cast<std::uint32_t>(count));
    for (int i = 0; i < count; ++i) {
      std::string key = "k" + std::to_string(i == count - 1 ? 0 : i);
      p.pack_str(static_cast<std::uint32_t>(key.size()));
      p.pack_str_body(key.data(), key.size());
      p.pack_int64(i);
    }
  });
}

// The accepted cases cover each scalar encoding, str 8/16, array 16, map 16 and bytes left after a
// value. The refused ones add cut-off headers and counts that claim far more than is present, such
// as an array 32 of 4294967295 elements.
TEST(JsonValueFromMemory, AgreesWithTheStreamingReader) {
  const char* hex_cases[] = {
      "c0", "c3", "c2", "05", "ff", "d0-05", "d0-fb", "d1-ff-00", "d3-00-00-00-00-00-00-00-05",
      "cf-ff-ff-ff-ff-ff-ff-ff-ff", "d3-80-00-00-00-00-00-00-00", "ca-3f-00-00-00", "cb-3f-f8-00-00-00-00-00-00",
      "ca-7f-c0-00-00", "cb-7f-f0-00-00-00-00-00-00", "cb-40-00-00-00-00-00-00-00", "a5-68-c3-a9-6c-6c",
      "d9-02-68-69", "da-00-01-78", "93-01-a1-61-90", "dc-00-02-01-02", "80", "de-00-01-a1-61-01",
      "82-a1-62-01-a1-61-02", "83-a1-61-01-a1-62-02-a1-61-03", "81-a1-6b-92-c0-81-a0-c3", "92-01-02-a1-78",
      // refused, cut short, or claiming more than there is
      "c4-01-00", "d4-01-00", "92-01-c7-00-05", "81-a1-61-91-c4-00", "81-01-02", "81-c4-01-61-02", "81-90-02",
      "81-c0-02", "a2-61-ff", "81-a1-ff-01", "c1", "", "92-01", "a3-61", "cd-01", "dd-ff-ff-ff-ff", "df-00-00-ff-ff",
      "d9", "81-a1"};
  for (const char* hex : hex_cases) expect_same_as_reader(hex_bytes(hex), hex);

  for (int count : {2, 16, 17, 40}) {
    expect_same_as_reader(map_with_repeated_key(count), "repeated key in a map of " + std::to_string(count));
  }
  // Depths 63 to 65 straddle the tree decoder's limit, and 1023 and 1024 straddle the reader's.
  for (std::size_t depth : {63, 64, 65, 1023, 1024}) {
    expect_same_as_reader(nested_arrays(depth), "arrays nested " + std::to_string(depth) + " deep");
  }

  // The tree decoder takes 64 nested arrays but not 65, and it refuses every repeated-key map and
  // any bin. For those inputs only decode_json_value is compared with the reader.
  EXPECT_TRUE(tree_takes(nested_arrays(64)));
  EXPECT_FALSE(tree_takes(nested_arrays(65)));
  for (int count : {2, 16, 17, 40}) EXPECT_FALSE(tree_takes(map_with_repeated_key(count))) << count;
  EXPECT_FALSE(tree_takes(hex_bytes("c4-01-00")));
}

}  // namespace
}  // namespace platform::msgpack
