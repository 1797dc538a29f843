/*
 * Checks FixedKeyMap against memcmp order: building from unsorted entries with a repeated key,
 * exact look-up that refuses wrong key lengths, and prefix ranges. One sample of five distinct
 * three-byte keys, one of them given twice, serves the first three tests. A template test repeats
 * the order check for key widths on both sides of the eight-byte switch in key_less, with sorted,
 * shuffled and non-strictly ascending input.
 */
#include "platform/bytemap/fixed_key_map.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace platform {
namespace {

using Map = FixedKeyMap<3, int>;

// Each int keeps only its low eight bits, so callers pass values from 0 to 255.
std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

std::vector<int> values_of(std::span<const Map::Entry> entries) {
  std::vector<int> out;
  for (const auto& entry : entries) out.push_back(entry.value);
  return out;
}

Map sample() {
  return Map::build({{{0x01, 0x02, 0x03}, 1},
                     {{0xFF, 0x00, 0x00}, 2},  // sorts after every key starting below 0xFF
                     {{0x01, 0x02, 0x00}, 3},
                     {{0x01, 0x80, 0x00}, 4},
                     {{0x00, 0xFF, 0xFF}, 5},
                     {{0x01, 0x02, 0x03}, 6}});  // replaces value 1
}

TEST(FixedKeyMapTest, IteratesInUnsignedByteOrderAndLaterEntriesReplace) {
  Map map = sample();
  EXPECT_EQ(map.size(), 5u);
  // Ascending keys 00FFFF, 010200, 010203, 018000 and FF0000 hold values 5, 3, 6, 4 and 2.
  EXPECT_THAT(values_of(map.entries()), testing::ElementsAre(5, 3, 6, 4, 2));
}

TEST(FixedKeyMapTest, FindsExactKeysOfTheRightLengthOnly) {
  Map map = sample();
  ASSERT_NE(map.find(bytes({0x01, 0x02, 0x03})), nullptr);
  EXPECT_EQ(*map.find(bytes({0x01, 0x02, 0x03})), 6);
  EXPECT_EQ(map.find(bytes({0x01, 0x02, 0x04})), nullptr);
  // Two- and four-byte spans are refused by their length before any search, even where they prefix
  // or extend a present key.
  EXPECT_EQ(map.find(bytes({0x01, 0x02})), nullptr);
  EXPECT_EQ(map.find(bytes({0x01, 0x02, 0x03, 0x00})), nullptr);
  EXPECT_EQ(Map().find(bytes({0x01, 0x02, 0x03})), nullptr);
}

TEST(FixedKeyMapTest, PrefixRanges) {
  Map map = sample();
  struct Case {
    std::vector<std::uint8_t> prefix;
    std::vector<int> values;
  } cases[] = {
      {{}, {5, 3, 6, 4, 2}},
      {bytes({0x01}), {3, 6, 4}},
      {bytes({0x01, 0x02}), {3, 6}},
      {bytes({0x01, 0x02, 0x00}), {3}},
      {bytes({0x02}), {}},
      {bytes({0xFF}), {2}},
      {bytes({0x01, 0x02, 0x03, 0x04}), {}},  // longer than any key
  };
  for (const auto& c : cases) {
    EXPECT_EQ(values_of(map.with_prefix(c.prefix)), c.values) << "prefix length " << c.prefix.size();
  }
}

// Short keys are ordered through whole-key numbers and long ones byte by
// byte; either way the order is memcmp's, whether the entries arrive sorted
// or not, and an equal key arriving later replaces the earlier.
template <std::size_t N>
void check_order_for_width() {
  using Wide = FixedKeyMap<N, int>;
  auto key = [](std::uint8_t first, std::uint8_t last) {
    typename Wide::Key k{};
    k.front() = first;
    k.back() = last;
    return k;
  };
  const std::vector<typename Wide::Entry> sorted = {
      {key(0x00, 0xff), 0}, {key(0x7f, 0x00), 1}, {key(0x80, 0x00), 2}, {key(0x80, 0x01), 3}, {key(0xff, 0x00), 4}};
  const std::vector<typename Wide::Entry> shuffled = {sorted[3], sorted[0], sorted[4], sorted[2], sorted[1]};
  for (const auto& input : {sorted, shuffled}) {
    // The sorted input takes build's path with no sort, the shuffled one the stable sort; both
    // must end in the same order.
    Wide map = Wide::build(input);
    std::vector<int> values;
    for (const auto& entry : map.entries()) values.push_back(entry.value);
    EXPECT_EQ(values, (std::vector<int>{0, 1, 2, 3, 4})) << N;
  }
  auto with_repeat = sorted;
  with_repeat.insert(with_repeat.begin() + 3, {key(0x80, 0x01), 9});  // ascending, but not strictly
  // Inserted before the entry with value 3, the repeat is the earlier of two equal keys, so build
  // keeps 3 and drops 9.
  Wide map = Wide::build(with_repeat);
  EXPECT_EQ(map.size(), 5u);
  EXPECT_EQ(*map.find(key(0x80, 0x01)), 3);
}

TEST(FixedKeyMapTest, ByteOrderForShortAndLongKeys) {
  // Widths 2 and 8 compare through big_endian numbers, 12 through memcmp.
  check_order_for_width<2>();
  check_order_for_width<8>();
  check_order_for_width<12>();
}

}  // namespace
}  // namespace platform
