#include "platform/msgpack/reader.h"

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include <random>

#include "testing/common/byte_sources.h"
#include "testing/common/hex_bytes.h"
#include "testing/msgpack/fixtures.h"

namespace platform::msgpack {
namespace {

using testing_msgpack::Bytes;
using testing_tools::hex_bytes;
using testing_msgpack::nested_arrays;
using testing_msgpack::pack;

Expected<Item, DecodeError> first_item(const Bytes& bytes) {
  MemorySource source(bytes);
  Reader reader(source);
  return reader.next();
}

TEST(MarkerDebugName, NamesEachFamily) {
  const std::pair<std::uint8_t, const char*> cases[] = {
      {0x05, "FixPos(5)"},   {0x7f, "FixPos(127)"}, {0xff, "FixNeg(-1)"}, {0xe0, "FixNeg(-32)"},
      {0x81, "FixMap(1)"},   {0x92, "FixArray(2)"}, {0xa3, "FixStr(3)"},  {0xc0, "Null"},
      {0xc1, "Reserved"},    {0xc2, "False"},       {0xc3, "True"},       {0xc6, "Bin32"},
      {0xc7, "Ext8"},        {0xca, "F32"},         {0xcb, "F64"},        {0xcc, "U8"},
      {0xcf, "U64"},         {0xd0, "I8"},          {0xd3, "I64"},        {0xd4, "FixExt1"},
      {0xd8, "FixExt16"},    {0xd9, "Str8"},        {0xdb, "Str32"},      {0xdc, "Array16"},
      {0xdd, "Array32"},     {0xde, "Map16"},       {0xdf, "Map32"},
  };
  for (auto [marker, name] : cases) EXPECT_EQ(marker_debug_name(marker), name);
}

TEST(Reader, ItemHeadersOfEveryFormat) {
  struct Case {
    const char* hex;
    Item::Type type;
    std::uint64_t uint;  // UInt value, or length for Str/Bin/Ext/Array/Map
    std::int64_t sint;
    bool signed_encoding;
  };
  using T = Item::Type;
  const Case cases[] = {
      {"7f", T::UInt, 127, 0, false},
      {"cc-ff", T::UInt, 255, 0, false},
      {"cd-ff-fe", T::UInt, 65534, 0, false},
      {"ce-ff-ff-ff-ff", T::UInt, 4294967295u, 0, false},
      {"cf-ff-ff-ff-ff-ff-ff-ff-ff", T::UInt, std::numeric_limits<std::uint64_t>::max(), 0, false},
      {"e0", T::NegInt, 0, -32, true},
      {"d0-80", T::NegInt, 0, -128, true},
      {"d0-7f", T::UInt, 127, 0, true},
      {"d1-80-00", T::NegInt, 0, -32768, true},
      {"d2-80-00-00-00", T::NegInt, 0, std::numeric_limits<std::int32_t>::min(), true},
      {"d3-80-00-00-00-00-00-00-00", T::NegInt, 0, std::numeric_limits<std::int64_t>::min(), true},
      {"d3-00-00-00-00-00-00-00-05", T::UInt, 5, 0, true},
      {"a0", T::Str, 0, 0, false},
      {"d9-05", T::Str, 5, 0, false},
      {"da-01-00", T::Str, 256, 0, false},
      {"db-00-01-00-00", T::Str, 65536, 0, false},
      {"c4-02", T::Bin, 2, 0, false},
      {"c5-01-00", T::Bin, 256, 0, false},
      {"c6-00-01-00-00", T::Bin, 65536, 0, false},
      {"9f", T::Array, 15, 0, false},
      {"dc-00-10", T::Array, 16, 0, false},
      {"dd-00-01-00-00", T::Array, 65536, 0, false},
      {"8f", T::Map, 15, 0, false},
      {"de-00-10", T::Map, 16, 0, false},
      {"df-00-01-00-00", T::Map, 65536, 0, false},
      {"d8-05", T::Ext, 16, 0, false},
      {"c9-00-00-00-07-80", T::Ext, 7, 0, false},
  };
  for (const Case& c : cases) {
    auto item = first_item(hex_bytes(c.hex));
    ASSERT_TRUE(item.has_value()) << c.hex << ": " << item.error().message();
    EXPECT_EQ(item->type, c.type) << c.hex;
    EXPECT_EQ(item->signed_encoding, c.signed_encoding) << c.hex;
    if (c.type == T::UInt) EXPECT_EQ(item->uint, c.uint) << c.hex;
    else if (c.type == T::NegInt) EXPECT_EQ(item->sint, c.sint) << c.hex;
    else EXPECT_EQ(item->length, c.uint) << c.hex;
  }
  EXPECT_EQ(first_item(hex_bytes("d8-05"))->ext_type, 5);
  EXPECT_EQ(first_item(hex_bytes("c9-00-00-00-07-80"))->ext_type, -128);
}

TEST(Reader, ScalarsAndFloatWidening) {
  auto nil = first_item(hex_bytes("c0"));
  EXPECT_EQ(nil->type, Item::Type::Nil);
  EXPECT_TRUE(first_item(hex_bytes("c3"))->boolean);
  EXPECT_FALSE(first_item(hex_bytes("c2"))->boolean);

  auto f32 = first_item(pack([](auto& p) { p.pack_float(0.1f); }));
  EXPECT_EQ(f32->type, Item::Type::Float32);
  EXPECT_EQ(f32->real, static_cast<double>(0.1f));
  auto f64 = first_item(pack([](auto& p) { p.pack_double(-2.5e300); }));
  EXPECT_EQ(f64->type, Item::Type::Float64);
  EXPECT_EQ(f64->real, -2.5e300);
  EXPECT_TRUE(std::isnan(first_item(hex_bytes("ca-7f-c0-00-00"))->real));
  EXPECT_EQ(first_item(hex_bytes("cb-ff-f0-00-00-00-00-00-00"))->real, -INFINITY);
}

// A document mixing every kind of item, written by the independent encoder.
Bytes sample_document() {
  return pack([](auto& p) {
    p.pack_map(4);
    p.pack_str(4);
    p.pack_str_body("list", 4);
    p.pack_array(5);
    p.pack_uint64(1ull << 40);
    p.pack_int8(-7);
    p.pack_double(0.25);
    p.pack_nil();
    p.pack_true();
    p.pack_str(3);
    p.pack_str_body("bin", 3);
    p.pack_bin(3);
    p.pack_bin_body("\x00\x01\x02", 3);
    p.pack_str(3);
    p.pack_str_body("ext", 3);
    p.pack_ext(5, 9);
    p.pack_ext_body("hello", 5);
    p.pack_str(6);
    p.pack_str_body("nested", 6);
    p.pack_map(1);
    p.pack_str(1);
    p.pack_str_body("k", 1);
    p.pack_array(1);
    p.pack_float(1.5f);
  });
}

TEST(Reader, SkipConsumesExactlyOneWholeValue) {
  Bytes bytes = sample_document();
  bytes.push_back(0x2a);  // the value after the skipped one
  MemorySource source(bytes);
  Reader reader(source);
  auto item = reader.next();
  ASSERT_TRUE(item.has_value());
  ASSERT_TRUE(reader.skip(*item).has_value());
  EXPECT_EQ(reader.depth(), 0u);
  EXPECT_EQ(reader.next()->uint, 42u);
  EXPECT_EQ(testing_msgpack::error_text(reader.next()), "IO error while reading marker: failed to fill whole buffer");
}

TEST(Reader, OneByteReadsAndLargePayloadsCrossRefills) {
  // A text longer than the reader's buffer, followed by a nested value.
  std::string long_text(20000, 'x');
  long_text[9000] = 'y';
  Bytes bytes = pack([&](auto& p) {
    p.pack_array(2);
    p.pack_str(static_cast<std::uint32_t>(long_text.size()));
    p.pack_str_body(long_text.data(), static_cast<std::uint32_t>(long_text.size()));
    p.pack_bin(3);
    p.pack_bin_body("\xff\x00\x7f", 3);
  });
  testing_tools::TrickleSource trickle(bytes);
  MemorySource memory(bytes);
  for (ByteSource* source : {static_cast<ByteSource*>(&trickle), static_cast<ByteSource*>(&memory)}) {
    Reader reader(*source);
    EXPECT_EQ(reader.next()->length, 2u);
    auto str = reader.next();
    EXPECT_EQ(reader.read_text(str->length).value(), long_text);
    auto bin = reader.next();
    EXPECT_EQ(reader.read_bytes(bin->length).value(), (Bytes{0xff, 0x00, 0x7f}));
  }
  testing_tools::TrickleSource again(sample_document());
  Reader reader(again);
  auto item = reader.next();
  EXPECT_TRUE(reader.skip(*item).has_value());
}

// The shortcuts take an item only when it is of their kind and wholly
// buffered, and then give what the general reads give; otherwise they leave
// the reader where it was. Each input is preceded by `false` (whose read fills
// the buffer) and followed by `true` (which must come next).
TEST(Reader, BufferedShortcutsTakeOnlyWholeItemsOfTheirKind) {
  struct Case {
    const char* hex;
    std::uint64_t max;
    std::optional<std::uint64_t> unsigned_value;
    std::optional<std::uint32_t> array_length;
  } cases[] = {
      {"00", 255, 0, {}},
      {"7f", 255, 127, {}},
      {"7f", 126, {}, {}},  // above max
      {"cc-ff", 255, 255, {}},
      {"cd-01-00", 255, {}, {}},
      {"cd-01-00", 65535, 256, {}},
      {"ce-ff-ff-ff-ff", 0xffffffff, 0xffffffff, {}},
      {"cf-ff-ff-ff-ff-ff-ff-ff-ff", std::numeric_limits<std::uint64_t>::max(),
       std::numeric_limits<std::uint64_t>::max(), {}},
      {"d0-05", 255, {}, {}},  // a signed encoding: the general path's business
      {"e0", 255, {}, {}},
      {"c0", 255, {}, {}},
      {"90", 255, {}, 0},
      {"9f", 255, {}, 15},
      {"dc-00-03", 255, {}, 3},
      {"dd-00-01-00-00", 255, {}, 65536},
      {"80", 255, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    Bytes bytes = hex_bytes(std::string("c2 ") + c.hex + " c3");
    Item item = *first_item(hex_bytes(c.hex));
    for (bool trickle : {false, true}) {
      for (bool as_array : {false, true}) {
        std::unique_ptr<ByteSource> source;
        if (trickle) source = std::make_unique<testing_tools::TrickleSource>(bytes);
        else source = std::make_unique<MemorySource>(bytes);
        Reader reader(*source);
        ASSERT_EQ(reader.next()->type, Item::Type::Bool);
        bool taken = false;
        if (as_array) {
          auto length = reader.next_buffered_array();
          EXPECT_EQ(length, trickle ? std::nullopt : c.array_length);
          taken = length.has_value();
        } else {
          auto value = reader.next_buffered_unsigned(c.max);
          EXPECT_EQ(value, trickle ? std::nullopt : c.unsigned_value);
          taken = value.has_value();
        }
        auto following = reader.next();
        ASSERT_TRUE(following.has_value());
        if (taken && item.type != Item::Type::Array) {
          EXPECT_EQ(following->marker, 0xc3);
        } else if (!taken) {
          EXPECT_EQ(following->marker, item.marker);
        }
      }
    }
  }
}

TEST(Reader, BufferedRunStopsAtTheFirstItemItCannotTake) {
  const Bytes bytes = hex_bytes("c2 01 cc-ff 7f cd-01-00 02");
  MemorySource source(bytes);
  Reader reader(source);
  ASSERT_TRUE(reader.next().has_value());
  std::array<std::uint64_t, 8> out{};
  EXPECT_EQ(reader.next_buffered_unsigned_run(out, 255), 3u);
  EXPECT_EQ(out[0], 1u);
  EXPECT_EQ(out[1], 255u);
  EXPECT_EQ(out[2], 127u);
  EXPECT_EQ(reader.next()->uint, 256u);  // left for the general path
  EXPECT_EQ(reader.next_buffered_unsigned_run(std::span(out).first(0), 255), 0u);
  EXPECT_EQ(reader.next_buffered_unsigned_run(out, 255), 1u);
  EXPECT_EQ(reader.next_buffered_unsigned_run(out, 255), 0u);  // the end
}

TEST(Reader, BufferedByteArrayTakesOnlyArraysOfSmallUnsignedIntegers) {
  struct Case {
    const char* hex;
    std::size_t count;
    std::optional<std::uint64_t> word;
  } cases[] = {
      {"93 01 02 03", 3, 0x010203},
      {"93 cc-ff 7f cc-80", 3, 0xff7f80},
      {"98 00 01 02 03 04 05 06 07", 8, 0x0001020304050607},
      {"98 cc-ff cc-fe cc-fd cc-fc cc-fb cc-fa cc-f9 cc-f8", 8, 0xfffefdfcfbfaf9f8},
      // Eight elements are also decoded at once where the processor can:
      // the same values whichever way, value bytes equal to the marker too.
      {"98 05 02 cc-5f cc-a0 10 cc-80 00 cc-ff", 8, 0x05025fa0108000ff},
      {"98 cc-cc cc-cc 01 02 03 04 05 06", 8, 0xcccc010203040506},
      {"98 01 cc-cc 02 cc-cc cc-cc 03 04 05", 8, 0x01cc02cccc030405},
      {"98 01 02 03 04 05 06 07 cc-cc", 8, 0x01020304050607cc},
      {"98 01 02 03 04 05 06 07 80", 8, {}},     // a fixmap, not a fixint
      {"98 01 02 03 04 05 06 cd-00-01 07", 8, {}},
      {"98 01 02 03 04 05 06 07", 8, {}},        // seven elements only (then c3 c3 ...)
      {"92 01 02", 3, {}},          // another count
      {"dc-00-03 01 02 03", 3, {}},  // not a fixarray
      {"93 01 cd-00-02 03", 3, {}},  // a wider integer
      {"93 01 ff 03", 3, {}},        // a negative one
      {"93 01 c0 03", 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    // The longest form of the array must be buffered: padded behind, taken;
    // alone and short, left for the general path.
    for (bool padded : {true, false}) {
      Bytes array = hex_bytes(c.hex);
      Bytes bytes = hex_bytes(std::string("c2 ") + c.hex + (padded ? " c3 c3 c3 c3 c3 c3 c3 c3 c3 c3 c3 c3 c3 c3 c3 c3" : " c3"));
      MemorySource source(bytes);
      Reader reader(source);
      ASSERT_EQ(reader.next()->type, Item::Type::Bool);  // fills the buffer
      std::optional<std::uint64_t> expected = padded || array.size() + 1 >= 2 * c.count + 1 ? c.word : std::nullopt;
      EXPECT_EQ(reader.next_buffered_byte_array(c.count), expected) << padded;
      auto following = reader.next();
      ASSERT_TRUE(following.has_value());
      if (expected.has_value()) {
        EXPECT_EQ(following->marker, 0xc3);
      } else {
        EXPECT_EQ(following->marker, array[0]);
      }
    }
  }
}

TEST(Reader, BufferedTupleTakesWholeArraysOfUnsignedIntegersWithinTheirBounds) {
  const std::array<std::uint64_t, 3> max{0xffffffff, UINT64_MAX, 300};
  struct Case {
    const char* hex;
    std::optional<std::array<std::uint64_t, 3>> values;
  } cases[] = {
      {"93 01 02 03", {{1, 2, 3}}},
      {"93 ce-5f-5e-10-00 cf-00-00-00-01-00-00-00-00 cd-01-2c", {{1600000000, 1ull << 32, 300}}},
      {"93 cf-00-00-00-01-00-00-00-00 01 02", {}},  // the first beyond its bound
      {"93 01 02 cd-01-2d", {}},                    // the last beyond its bound
      {"92 01 02", {}},
      {"94 01 02 03 04", {}},
      {"93 01 d0-02 03", {}},  // a signed encoding
      {"93 01 02 c0", {}},
      {"dc-00-03 01 02 03", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    Bytes array = hex_bytes(c.hex);
    Bytes bytes = hex_bytes(std::string("c2 ") + c.hex + " c3");
    for (std::size_t cut : {bytes.size(), bytes.size() - 2}) {  // whole, or its last byte not buffered
      Bytes input(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      MemorySource source(input);
      Reader reader(source);
      ASSERT_EQ(reader.next()->type, Item::Type::Bool);
      std::array<std::uint64_t, 3> out{};
      bool taken = reader.next_buffered_unsigned_tuple(out, max);
      bool expected = c.values.has_value() && cut == bytes.size();
      ASSERT_EQ(taken, expected) << cut;
      if (taken) {
        EXPECT_EQ(out, *c.values);
        EXPECT_EQ(reader.next()->marker, 0xc3);
      } else {
        EXPECT_EQ(reader.next()->marker, array[0]);  // nothing consumed
      }
    }
  }
}

// Arrays of eight small integers in every mix of encodings, values near and
// at the marker 0xcc, and whatever bytes follow: taken whole with their
// values, whether the processor decodes them at once or one by one.
TEST(Reader, BufferedByteArrayOfEightAgreesWithTheEncodedValues) {
  std::mt19937 random(11);
  const std::uint8_t interesting[] = {0x00, 0x7f, 0x80, 0xcb, 0xcc, 0xcd, 0xff};
  for (int round = 0; round < 5000; ++round) {
    Bytes bytes = {0xc2, 0x98};
    std::uint64_t word = 0;
    for (int i = 0; i < 8; ++i) {
      std::uint8_t value = random() % 2 ? interesting[random() % std::size(interesting)] : static_cast<std::uint8_t>(random());
      if (value >= 0x80 || random() % 4 == 0) bytes.push_back(0xcc);
      bytes.push_back(value);
      word = word << 8 | value;
    }
    const std::size_t array_end = bytes.size();
    for (int i = 0; i < 16; ++i) bytes.push_back(random() % 3 ? 0xcc : static_cast<std::uint8_t>(random()));
    MemorySource source(bytes);
    Reader reader(source);
    ASSERT_EQ(reader.next()->type, Item::Type::Bool);
    ASSERT_EQ(reader.next_buffered_byte_array(8), word) << round;
    // Exactly the array was taken.
    Bytes rest(bytes.begin() + static_cast<std::ptrdiff_t>(array_end), bytes.end());
    auto tail = reader.read_bytes(static_cast<std::uint32_t>(rest.size()));
    ASSERT_TRUE(tail.has_value());
    EXPECT_EQ(*tail, rest) << round;
  }
}

// Cutting a value short anywhere gives an I/O error: at a marker when the cut
// falls between items, in the data otherwise; never a crash or a hang.
TEST(Reader, TruncationAtEveryPositionIsAnIoError) {
  const Bytes whole = sample_document();
  for (std::size_t size = 0; size < whole.size(); ++size) {
    Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    MemorySource source(cut);
    Reader reader(source);
    auto item = reader.next();
    Expected<void, DecodeError> result =
        item ? reader.skip(*item) : Expected<void, DecodeError>(Unexpected(item.error()));
    ASSERT_FALSE(result.has_value()) << "cut at " << size;
    const auto kind = result.error().kind();
    EXPECT_TRUE(kind == DecodeError::Kind::IoMarker || kind == DecodeError::Kind::IoData) << "cut at " << size;
    EXPECT_EQ(reader.depth(), 0u);
  }
}

TEST(Reader, HugeDeclaredLengthOnShortInputFailsWithoutHoldingIt) {
  for (const char* hex : {"db-ff-ff-ff-ff-61", "c6-ff-ff-ff-ff-61", "c9-ff-ff-ff-ff-01-61"}) {
    Bytes bytes = hex_bytes(hex);
    MemorySource source(bytes);
    Reader reader(source);
    auto item = reader.next();
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(testing_msgpack::error_text(reader.read_bytes(item->length)),
              "IO error while reading data: failed to fill whole buffer");
  }
  // An array that claims more elements than the input holds.
  Bytes bytes = hex_bytes("dd-ff-ff-ff-ff-01-02");
  MemorySource source(bytes);
  Reader reader(source);
  auto item = reader.next();
  EXPECT_EQ(testing_msgpack::error_text(reader.skip(*item)), "IO error while reading marker: failed to fill whole buffer");
}

TEST(Reader, DepthLimitInAHandWalk) {
  Bytes bytes = nested_arrays(1024);
  MemorySource source(bytes);
  Reader reader(source);
  for (int level = 1; level <= 1023; ++level) {
    ASSERT_EQ(reader.next()->type, Item::Type::Array);
    ASSERT_TRUE(reader.enter().has_value()) << level;
  }
  EXPECT_EQ(reader.depth(), 1023u);
  ASSERT_EQ(reader.next()->type, Item::Type::Array);
  auto refused = reader.enter();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(testing_msgpack::error_text(refused), "depth limit exceeded");
  EXPECT_EQ(reader.depth(), 1023u);
  reader.leave();
  EXPECT_EQ(reader.depth(), 1022u);
}

TEST(Reader, DepthGuardLeavesOnScopeExit) {
  MemorySource source({});
  Reader reader(source);
  {
    auto outer = DepthGuard::enter(reader);
    ASSERT_TRUE(outer.has_value());
    auto inner = DepthGuard::enter(reader);
    EXPECT_EQ(reader.depth(), 2u);
  }
  EXPECT_EQ(reader.depth(), 0u);
}

TEST(Reader, SkipAppliesTheDepthLimit) {
  struct Case {
    Bytes bytes;
    bool accepted;
  };
  Bytes maps_1024;  // {"": {"": ... nil}} with 1024 maps
  for (int i = 0; i < 1024; ++i) maps_1024.insert(maps_1024.end(), {0x81, 0xa0});
  maps_1024.push_back(0xc0);
  const Case cases[] = {
      {nested_arrays(1023), true},
      {nested_arrays(1024), false},
      {maps_1024, false},
      {Bytes(maps_1024.begin() + 2, maps_1024.end()), true},
  };
  for (const Case& c : cases) {
    MemorySource source(c.bytes);
    Reader reader(source);
    auto item = reader.next();
    auto skipped = reader.skip(*item);
    EXPECT_EQ(skipped.has_value(), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(testing_msgpack::error_text(skipped), "depth limit exceeded");
    }
    EXPECT_EQ(reader.depth(), 0u);
  }
}

TEST(Reader, DepthCountsFromTheOutermostContainerTheCallerEntered) {
  // A caller that has entered one container itself leaves room for 1022 more.
  for (auto [levels, accepted] : {std::pair{1022, true}, std::pair{1023, false}}) {
    Bytes bytes = nested_arrays(static_cast<std::size_t>(levels));
    MemorySource source(bytes);
    Reader reader(source);
    ASSERT_TRUE(reader.enter().has_value());
    auto item = reader.next();
    EXPECT_EQ(reader.skip(*item).has_value(), accepted) << levels;
    EXPECT_EQ(reader.depth(), 1u);
  }
}

TEST(Reader, Utf8ErrorTexts) {
  struct Case {
    const char* hex;  // the str payload
    const char* error;
    const char* debug;
  };
  const Case cases[] = {
      {"61-62-63-ff", "invalid utf-8 sequence of 1 bytes from index 3", "Some(1)"},
      {"61-62-63-e2-82", "incomplete utf-8 byte sequence from index 3", "None"},
      {"e2-82-41", "invalid utf-8 sequence of 2 bytes from index 0", "Some(2)"},
      {"61-f0-9f-98-41", "invalid utf-8 sequence of 3 bytes from index 1", "Some(3)"},
      {"f0-9f-98", "incomplete utf-8 byte sequence from index 0", "None"},
      {"c0-80", "invalid utf-8 sequence of 1 bytes from index 0", "Some(1)"},     // overlong NUL
      {"e0-80-80", "invalid utf-8 sequence of 1 bytes from index 0", "Some(1)"},  // overlong
      {"ed-a0-80", "invalid utf-8 sequence of 1 bytes from index 0", "Some(1)"},  // surrogate
      {"f4-90-80-80", "invalid utf-8 sequence of 1 bytes from index 0", "Some(1)"},  // above U+10FFFF
      {"f5", "invalid utf-8 sequence of 1 bytes from index 0", "Some(1)"},
      {"80", "invalid utf-8 sequence of 1 bytes from index 0", "Some(1)"},
      {"c3-a9-c3", "incomplete utf-8 byte sequence from index 2", "None"},
  };
  for (const Case& c : cases) {
    Bytes payload = hex_bytes(c.hex);
    Bytes bytes{static_cast<std::uint8_t>(0xa0 | payload.size())};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    MemorySource source(bytes);
    Reader reader(source);
    auto text = reader.read_text(reader.next()->length);
    ASSERT_FALSE(text.has_value()) << c.hex;
    EXPECT_EQ(testing_msgpack::error_text(text), std::string("string found to be invalid utf8: ") + c.error) << c.hex;
    EXPECT_NE(text.error().debug().find(std::string("error_len: ") + c.debug), std::string::npos) << c.hex;
  }
  // Valid multi-byte text, including the highest code point.
  Bytes valid = hex_bytes("a9-c3-a9-e2-82-ac-f4-8f-bf-bf");
  MemorySource source(valid);
  Reader reader(source);
  EXPECT_EQ(reader.read_text(reader.next()->length).value(), "\xc3\xa9\xe2\x82\xac\xf4\x8f\xbf\xbf");
}

TEST(Reader, Utf8ErrorDebugForm) {
  Bytes bytes = hex_bytes("a4-61-62-63-ff");
  MemorySource source(bytes);
  Reader reader(source);
  EXPECT_EQ(reader.read_text(reader.next()->length).error().debug(),
            "Utf8Error(Utf8Error { valid_up_to: 3, error_len: Some(1) })");
}

}  // namespace
}  // namespace platform::msgpack
