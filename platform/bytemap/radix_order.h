// Sorting 64-bit values by their high bits without comparisons.
//
// Sorting a million keys with comparisons takes some twenty million of them,
// each a poorly predicted branch. A least-significant-digit radix sort moves
// every value once per byte of the key instead, and skips the bytes that all
// keys share (the high bytes of small numbers, a common prefix), which makes
// it several times faster on such lists. It is stable by nature, so a list of
// (key << 32 | index) values, indices ascending, comes out as the indices in
// key order, equal keys in index order; items larger than a word carry what
// goes with their key along.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// Sorts `items` by key_of(item) >> low_bits (low_bits below 64), stably;
// `scratch` is used as room and left with no meaning.
template <typename T, typename KeyOf>
void stable_sort_by_high_bits(std::vector<T>& items, std::vector<T>& scratch, unsigned low_bits, KeyOf key_of) {
  constexpr std::size_t kValues = 256;
  const std::size_t n = items.size();
  if (n < 2) return;
  // The key bytes in which some item differs from the first; only they are
  // sorted by.
  const std::uint64_t first = key_of(items[0]);
  std::uint64_t differing = 0;
  for (const T& item : items) differing |= (key_of(item) ^ first) >> low_bits;
  std::vector<unsigned> shifts;
  for (unsigned byte = 0; byte < 8 && 8 * byte + low_bits < 64; ++byte) {
    if ((differing >> (8 * byte) & 0xff) != 0) shifts.push_back(low_bits + 8 * byte);
  }
  if (shifts.empty()) return;

  std::vector<std::array<std::uint32_t, kValues>> counts(shifts.size());
  for (const T& item : items) {
    const std::uint64_t key = key_of(item);
    for (std::size_t i = 0; i < shifts.size(); ++i) ++counts[i][key >> shifts[i] & 0xff];
  }
  scratch.resize(n);
  for (std::size_t i = 0; i < shifts.size(); ++i) {
    std::array<std::uint32_t, kValues>& count = counts[i];
    std::uint32_t place = 0;
    for (std::uint32_t& c : count) {
      std::uint32_t here = c;
      c = place;
      place += here;
    }
    const unsigned shift = shifts[i];
    for (const T& item : items) scratch[count[key_of(item) >> shift & 0xff]++] = item;
    items.swap(scratch);
  }
}

inline void stable_sort_by_high_bits(std::vector<std::uint64_t>& values, std::vector<std::uint64_t>& scratch,
                                     unsigned low_bits) {
  stable_sort_by_high_bits(values, scratch, low_bits, [](std::uint64_t value) { return value; });
}

}  // namespace platform
