#include "platform/bytemap/radix_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace platform {
namespace {

// The order a stable comparison sort gives, for keys that differ in every
// byte, in a few bytes only (the others shared and skipped), or not at all,
// with many equal keys, and for the shortest lists; the low bits, below the
// key, keep their order among equal keys.
TEST(RadixOrderTest, SortsLikeAStableSortByTheHighBits) {
  std::mt19937_64 random(7);
  struct Case {
    const char* name;
    std::size_t size;
    unsigned low_bits;
    std::uint64_t mask;  // the bits that vary
  } cases[] = {
      {"every byte", 5000, 0, ~0ull},
      {"index below a 32-bit key", 5000, 32, ~0ull},
      {"many, with few values", 70000, 24, 0x0000'0700'00ff'ffffull},
      {"two middle bytes", 5000, 16, 0x0000'00ff'ff00'ffffull},
      {"few values, many equal", 5000, 20, 0x0300'0000'001f'ffffull},
      {"all keys equal", 300, 40, 0x0000'00ff'ffff'ffffull},
      {"top byte only", 300, 8, 0xff00'0000'0000'00ffull},
      {"one", 1, 0, ~0ull},
      {"none", 0, 0, ~0ull},
  };
  for (const Case& c : cases) {
    std::vector<std::uint64_t> values(c.size);
    for (std::uint64_t& value : values) value = (random() & c.mask) | 0x5f00'0000'0000'0000ull;
    std::vector<std::uint64_t> expected = values;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](std::uint64_t a, std::uint64_t b) { return a >> c.low_bits < b >> c.low_bits; });
    // Sorted by one thread, or shared out in parts (a part holds at least
    // 16384 items, so the longest lists make a few).
    for (std::size_t threads : {1, 3}) {
      std::vector<std::uint64_t> sorted = values;
      std::vector<std::uint64_t> scratch;
      stable_sort_by_high_bits(sorted, scratch, c.low_bits, threads);
      EXPECT_EQ(sorted, expected) << c.name << ", " << threads << " threads";
    }
  }
}

// Items carry their payload along, sorted by the key they give.
TEST(RadixOrderTest, SortsItemsByTheirKeys) {
  std::mt19937_64 random(3);
  struct Item {
    std::uint64_t key;
    std::uint32_t payload;
  };
  std::vector<Item> items;
  for (std::uint32_t i = 0; i < 3000; ++i) items.push_back({random() & 0xffff'0000'00ff'0000ull, i});
  std::vector<Item> expected = items;
  std::stable_sort(expected.begin(), expected.end(), [](const Item& a, const Item& b) { return a.key >> 16 < b.key >> 16; });
  std::vector<Item> scratch;
  stable_sort_by_high_bits(items, scratch, 16, [](const Item& item) { return item.key; });
  ASSERT_EQ(items.size(), expected.size());
  for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].payload, expected[i].payload) << i;
}

}  // namespace
}  // namespace platform
