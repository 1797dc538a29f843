// The sorted order of a list of 64-bit keys, found without comparisons.
//
// Sorting a million keys with comparisons takes some twenty million of them,
// each a poorly predicted branch. A least-significant-digit radix sort moves
// every key once per byte instead, and skips the bytes that all keys share
// (the high bytes of small numbers, a common prefix), which makes it several
// times faster on such lists. It is stable by nature.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform {

// The indices of `keys` (fewer than 2^32 of them) in ascending key order,
// equal keys in ascending index order: the order a stable sort gives.
inline std::vector<std::uint32_t> stable_order(std::span<const std::uint64_t> keys) {
  constexpr std::size_t kDigits = 8;
  constexpr std::size_t kValues = 256;
  const std::size_t n = keys.size();
  std::vector<std::uint32_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
  if (n < 2) return order;

  std::vector<std::array<std::uint32_t, kValues>> counts(kDigits);
  for (std::uint64_t key : keys) {
    for (std::size_t d = 0; d < kDigits; ++d) ++counts[d][key >> (8 * d) & 0xff];
  }
  std::vector<std::uint64_t> sorted_keys(keys.begin(), keys.end());
  std::vector<std::uint64_t> next_keys(n);
  std::vector<std::uint32_t> next_order(n);
  for (std::size_t d = 0; d < kDigits; ++d) {
    std::array<std::uint32_t, kValues>& count = counts[d];
    // A byte that every key shares leaves the order as it is.
    if (count[keys[0] >> (8 * d) & 0xff] == n) continue;
    std::uint32_t place = 0;
    for (std::uint32_t& c : count) {
      std::uint32_t here = c;
      c = place;
      place += here;
    }
    for (std::size_t i = 0; i < n; ++i) {
      std::uint32_t at = count[sorted_keys[i] >> (8 * d) & 0xff]++;
      next_keys[at] = sorted_keys[i];
      next_order[at] = order[i];
    }
    sorted_keys.swap(next_keys);
    order.swap(next_order);
  }
  return order;
}

}  // namespace platform
