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

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/concurrency/background_task.h"

namespace platform {

// Sorts `items` by key_of(item) >> low_bits (low_bits below 64), stably;
// `scratch` is used as room and left with no meaning. With `threads` above
// one, each pass is shared out: the items are cut into that many parts, each
// part's keys counted and its items moved on a thread of its own, a part's
// items going after those of the parts before it with the same key byte.
template <typename T, typename KeyOf>
void stable_sort_by_high_bits(std::vector<T>& items, std::vector<T>& scratch, unsigned low_bits, KeyOf key_of,
                              std::size_t threads = 1) {
  constexpr std::size_t kValues = 256;
  using Counts = std::array<std::size_t, kValues>;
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

  // Parts of at least a few thousand items: fewer are not worth a thread.
  constexpr std::size_t kMinPart = 1 << 14;
  const std::size_t parts = std::max<std::size_t>(1, std::min(threads, n / kMinPart));
  auto part_begin = [&](std::size_t part) { return n / parts * part + std::min(part, n % parts); };
  scratch.resize(n);
  std::vector<Counts> counts(parts);
  for (const unsigned shift : shifts) {
    for_each_index(parts, parts, [&](std::size_t part, std::size_t) {
      Counts& count = counts[part];
      count.fill(0);
      for (std::size_t i = part_begin(part); i < part_begin(part + 1); ++i) ++count[key_of(items[i]) >> shift & 0xff];
    });
    // Where each part's items of each key byte go: after every item of a
    // lower byte, and after the earlier parts' items of the same byte.
    std::size_t place = 0;
    for (std::size_t value = 0; value < kValues; ++value) {
      for (Counts& count : counts) {
        const std::size_t here = count[value];
        count[value] = place;
        place += here;
      }
    }
    for_each_index(parts, parts, [&](std::size_t part, std::size_t) {
      Counts& next = counts[part];
      for (std::size_t i = part_begin(part); i < part_begin(part + 1); ++i) {
        scratch[next[key_of(items[i]) >> shift & 0xff]++] = items[i];
      }
    });
    items.swap(scratch);
  }
}

inline void stable_sort_by_high_bits(std::vector<std::uint64_t>& values, std::vector<std::uint64_t>& scratch,
                                     unsigned low_bits, std::size_t threads = 1) {
  stable_sort_by_high_bits(values, scratch, low_bits, [](std::uint64_t value) { return value; }, threads);
}

}  // namespace platform
