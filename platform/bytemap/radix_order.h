// Sorting 64-bit values by their high bits without comparisons.
//
// Sorting a million keys with comparisons takes some twenty million of them,
// each a poorly predicted branch. A least-significant-digit radix sort moves
// every value once per digit of the key instead, and skips the bits that all
// keys share (the high bits of small numbers, a common prefix), which makes
// it several times faster on such lists. Digits are up to 11 bits wide: a
// pass's 2048 counters and as many places being written to still fit the
// processor's caches, and a 32-bit key takes three passes rather than four.
// It is stable by nature, so a list of (key << 32 | index) values, indices
// ascending, comes out as the indices in key order, equal keys in index
// order; items larger than a word carry what goes with their key along.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/concurrency/background_task.h"

namespace platform {

// Sorts `items` by key_of(item) >> low_bits (low_bits below 64), stably;
// `scratch` is used as room and left with no meaning. With `threads` above
// one, each pass is shared out: the items are cut into that many parts, each
// part's keys counted and its items moved on a thread of its own, a part's
// items going after those of the parts before it with the same digit value.
template <typename T, typename KeyOf>
void stable_sort_by_high_bits(std::vector<T>& items, std::vector<T>& scratch, unsigned low_bits, KeyOf key_of,
                              std::size_t threads = 1) {
  constexpr unsigned kMaxDigitBits = 11;
  const std::size_t n = items.size();
  if (n < 2) return;
  // The bits in which some item differs from the first; only they are sorted
  // by, in digits that each start at the lowest such bit not yet covered.
  const std::uint64_t first = key_of(items[0]);
  std::uint64_t differing = 0;
  for (const T& item : items) differing |= (key_of(item) ^ first) >> low_bits;
  struct Digit {
    unsigned shift;
    std::uint64_t mask;
  };
  std::vector<Digit> digits;
  while (differing != 0) {
    const auto lowest = static_cast<unsigned>(std::countr_zero(differing));
    const unsigned width = std::min(kMaxDigitBits, 64 - low_bits - lowest);
    const std::uint64_t mask = (std::uint64_t{1} << width) - 1;
    digits.push_back({low_bits + lowest, mask});
    differing &= ~(mask << lowest);
  }
  if (digits.empty()) return;
  using Counts = std::vector<std::size_t>;

  const std::size_t parts = parts_worth_threads(n, threads);
  scratch.resize(n);
  std::vector<Counts> counts(parts);
  for (const Digit& digit : digits) {
    const std::size_t values = digit.mask + 1;
    // Locals throughout: stores of items (often 64-bit words) could
    // otherwise alias every bound and pointer, which would then be read and
    // recomputed for each item.
    const unsigned shift = digit.shift;
    const std::uint64_t mask = digit.mask;
    const T* const from = items.data();
    T* const to = scratch.data();
    for_each_index(parts, parts, [&](std::size_t part, std::size_t) {
      Counts& count = counts[part];
      count.assign(values, 0);
      std::size_t* const tally = count.data();
      const std::size_t end = part_begin(n, parts, part + 1);
      for (std::size_t i = part_begin(n, parts, part); i < end; ++i) ++tally[key_of(from[i]) >> shift & mask];
    });
    // Where each part's items of each digit value go: after every item of a
    // lower value, and after the earlier parts' items of the same value.
    std::size_t place = 0;
    for (std::size_t value = 0; value < values; ++value) {
      for (Counts& count : counts) {
        const std::size_t here = count[value];
        count[value] = place;
        place += here;
      }
    }
    for_each_index(parts, parts, [&](std::size_t part, std::size_t) {
      std::size_t* const next = counts[part].data();
      const std::size_t end = part_begin(n, parts, part + 1);
      for (std::size_t i = part_begin(n, parts, part); i < end; ++i) to[next[key_of(from[i]) >> shift & mask]++] = from[i];
    });
    items.swap(scratch);
  }
}

inline void stable_sort_by_high_bits(std::vector<std::uint64_t>& values, std::vector<std::uint64_t>& scratch,
                                     unsigned low_bits, std::size_t threads = 1) {
  stable_sort_by_high_bits(values, scratch, low_bits, [](std::uint64_t value) { return value; }, threads);
}

}  // namespace platform
