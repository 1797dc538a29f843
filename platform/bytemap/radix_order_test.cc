#include "platform/bytemap/radix_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

namespace platform {
namespace {

std::vector<std::uint32_t> compared_order(const std::vector<std::uint64_t>& keys) {
  std::vector<std::uint32_t> order(keys.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
  return order;
}

// The order a stable comparison sort gives, for lists whose keys differ in
// every byte, in a few bytes only (the others shared and skipped), or not at
// all, with many equal keys, and for the shortest lists.
TEST(RadixOrderTest, GivesTheOrderOfAStableSort) {
  std::mt19937_64 random(7);
  struct Case {
    const char* name;
    std::size_t size;
    std::uint64_t mask;  // the bits that vary
    std::uint64_t shared;
  } cases[] = {
      {"every byte", 5000, ~0ull, 0},
      {"two middle bytes", 5000, 0x0000'00ff'ff00'0000ull, 0x5f00'0000'0000'0012ull},
      {"few values, many equal", 5000, 0x0300'0000'0000'0001ull, 0},
      {"all equal", 300, 0, 0x0102'0304'0506'0708ull},
      {"top byte only", 300, 0xff00'0000'0000'0000ull, 0},
      {"one", 1, ~0ull, 0},
      {"none", 0, ~0ull, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::uint64_t> keys(c.size);
    for (std::uint64_t& key : keys) key = (random() & c.mask) | c.shared;
    EXPECT_EQ(stable_order(keys), compared_order(keys)) << c.name;
  }
}

}  // namespace
}  // namespace platform
