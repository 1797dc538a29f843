#include "tovrel_lib/src/feed/feed_index.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include "platform/bytemap/radix_order.h"

namespace tovrel::feed {

namespace {

constexpr std::uint64_t kStartMask = KeyIndex::kMaxStart;

// A TimeKey prefix comparison of an entry's instant with `prefix`.
int compare_time_prefix(const EventKey& key, std::span<const std::uint8_t> prefix) {
  if (prefix.empty()) return 0;
  TimeKey time = time_key_of(time_value(key));
  return std::memcmp(time.data(), prefix.data(), prefix.size());
}

std::uint64_t key_word(const EventKey& key) {
  std::uint64_t word = 0;
  for (std::uint8_t byte : key) word = word << 8 | byte;
  return word;
}

bool key_before(const EventKey& key, std::span<const std::uint8_t> wanted) {
  return std::memcmp(key.data(), wanted.data(), kEventKeySize) < 0;
}

}  // namespace

KeyIndex KeyIndex::build(std::span<const Entry> entries) {
  std::vector<std::uint32_t> place_of;
  return build(entries, place_of);
}

KeyIndex KeyIndex::build(std::span<const Entry> entries, std::vector<std::uint32_t>& place_of) {
  const std::size_t n = entries.size();
  KeyIndex index;
  place_of.assign(n, 0);
  if (n == 0) return index;
  index.last_key_ = entries.back().key;
  // Keys compare as their bytes read as one big-endian number do.
  std::vector<std::uint64_t> words(n);
  for (std::size_t i = 0; i < n; ++i) words[i] = key_word(entries[i].key);
  bool ascending = std::adjacent_find(words.begin(), words.end(), std::greater_equal<>()) == words.end();
  // Of the entries with one key the last in file order stays; `kept` lists
  // the staying entries in key order.
  std::vector<std::uint32_t> kept;
  if (ascending) {
    kept.resize(n);
    for (std::size_t i = 0; i < n; ++i) kept[i] = place_of[i] = static_cast<std::uint32_t>(i);
  } else {
    std::vector<std::uint32_t> order = platform::stable_order(words);
    kept.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      place_of[order[i]] = static_cast<std::uint32_t>(kept.size());
      if (i + 1 == n || words[order[i + 1]] != words[order[i]]) kept.push_back(order[i]);
    }
  }
  std::vector<std::uint64_t>().swap(words);

  const std::size_t size = kept.size();
  index.keys_.resize(size);
  for (std::size_t p = 0; p < size; ++p) index.keys_[p] = entries[kept[p]].key;
  // Back to back: in key order, each record starts where the one before it
  // ends. Then every start is the sum of a block's first start and the
  // lengths since, and the short form gives back exactly what was built.
  auto value_at = [&](std::size_t p) { return entries[kept[p]].value; };
  bool back_to_back = true;
  for (std::size_t p = 1; p < size && back_to_back; ++p) {
    std::uint64_t start = value_at(p - 1) & kStartMask;
    back_to_back = (value_at(p) & kStartMask) == start + (value_at(p - 1) >> 48);
  }
  if (back_to_back) {
    index.lengths_.resize(size);
    index.block_starts_.reserve(size / kBlock + 1);
    for (std::size_t p = 0; p < size; ++p) {
      if (p % kBlock == 0) index.block_starts_.push_back(value_at(p) & kStartMask);
      index.lengths_[p] = static_cast<std::uint16_t>(value_at(p) >> 48);
    }
  } else {
    index.packed_.resize(size);
    for (std::size_t p = 0; p < size; ++p) index.packed_[p] = value_at(p);
  }
  return index;
}

std::optional<ByteRange> KeyIndex::find(std::span<const std::uint8_t> key) const {
  std::optional<std::size_t> position = position_of(key);
  if (!position.has_value()) return std::nullopt;
  return range_at(*position);
}

std::optional<std::size_t> KeyIndex::position_of(std::span<const std::uint8_t> key) const {
  if (key.size() != kEventKeySize) return std::nullopt;
  auto it = std::lower_bound(keys_.begin(), keys_.end(), key, key_before);
  if (it == keys_.end() || std::memcmp(it->data(), key.data(), kEventKeySize) != 0) return std::nullopt;
  return static_cast<std::size_t>(it - keys_.begin());
}

ByteRange KeyIndex::range_at(std::size_t position) const {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
  if (packed_.empty()) {
    std::size_t block = position / kBlock;
    start = block_starts_[block];
    for (std::size_t i = block * kBlock; i < position; ++i) start += lengths_[i];
    length = lengths_[position];
  } else {
    start = packed_[position] & kStartMask;
    length = packed_[position] >> 48;
  }
  if (keys_[position] == last_key_) return ByteRange{start, 0};
  return ByteRange{start, start + length};
}

std::span<const EventKey> KeyIndex::with_prefix(std::span<const std::uint8_t> prefix) const {
  if (prefix.size() > kEventKeySize) return {};
  const std::size_t n = prefix.size();
  auto below = [n](const EventKey& key, std::span<const std::uint8_t> wanted) {
    return n != 0 && std::memcmp(key.data(), wanted.data(), n) < 0;
  };
  auto above = [n](std::span<const std::uint8_t> wanted, const EventKey& key) {
    return n != 0 && std::memcmp(wanted.data(), key.data(), n) < 0;
  };
  auto first = std::lower_bound(keys_.begin(), keys_.end(), prefix, below);
  auto last = std::upper_bound(first, keys_.end(), prefix, above);
  return std::span<const EventKey>(keys_).subspan(static_cast<std::size_t>(first - keys_.begin()),
                                                  static_cast<std::size_t>(last - first));
}

TimeIndex TimeIndex::build(std::span<const KeyIndex::Entry> file_order, std::span<const std::uint32_t> place_of,
                           std::size_t key_count) {
  TimeIndex index;
  const std::size_t n = file_order.size();
  std::vector<std::uint64_t> instants(n);
  for (std::size_t i = 0; i < n; ++i) instants[i] = time_value(file_order[i].key);
  // Events are usually stored in time order, one per second at most: then
  // the file order is already the index's order.
  bool ascending = std::adjacent_find(instants.begin(), instants.end(), std::greater_equal<>()) == instants.end();
  if (ascending) {
    index.places_.assign(place_of.begin(), place_of.end());
  } else {
    // A stable order keeps each second's events in file order; the last one
    // stays.
    std::vector<std::uint32_t> order = platform::stable_order(instants);
    index.places_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (i + 1 == n || instants[order[i + 1]] != instants[order[i]]) index.places_.push_back(place_of[order[i]]);
    }
  }
  index.size_ = index.places_.size();
  bool same_as_keys = index.size_ == key_count;
  for (std::size_t i = 0; i < index.size_ && same_as_keys; ++i) same_as_keys = index.places_[i] == i;
  if (same_as_keys) {
    std::vector<std::uint32_t>().swap(index.places_);  // frees the storage, which clear() would keep
  } else {
    index.places_.shrink_to_fit();
  }
  return index;
}

TimeIndex::Range TimeIndex::all(const KeyIndex& keys) const {
  Range range;
  range.keys_ = &keys;
  range.size_ = size_;
  if (!places_.empty()) range.places_ = places_.data();
  return range;
}

TimeIndex::Range TimeIndex::with_prefix(const KeyIndex& keys, std::span<const std::uint8_t> prefix) const {
  if (prefix.size() > kTimeKeySize) return Range{};
  // Instants ascend, and so do their TimeKeys: the matches are one run,
  // found by bisection.
  Range range = all(keys);
  auto first_not = [&](std::size_t low, std::size_t high, auto&& holds) {
    while (low < high) {
      std::size_t mid = low + (high - low) / 2;
      if (holds(range[mid].value)) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    return low;
  };
  std::size_t first = first_not(0, range.size_, [&](const EventKey& key) { return compare_time_prefix(key, prefix) < 0; });
  std::size_t last = first_not(first, range.size_, [&](const EventKey& key) { return compare_time_prefix(key, prefix) == 0; });
  if (range.places_ != nullptr) range.places_ += first;
  range.first_ += first;
  range.size_ = last - first;
  return range;
}

FeedIndexes read_feed_index(platform::ByteSource& decompressed) {
  std::vector<KeyIndex::Entry> records;  // file order
  std::uint64_t sum = 0;

  // Pull the stream in large chunks and cut whole records out of them; bytes
  // of a record that the stream never completes are dropped.
  constexpr std::size_t kChunkRecords = 6554;
  std::array<std::uint8_t, kChunkRecords * kIndexRecordSize> chunk;
  std::size_t filled = 0;
  bool too_long = false;
  while (!too_long) {
    auto got = decompressed.read_some(std::span(chunk).subspan(filled));
    if (!got.has_value() || *got == 0) break;
    filled += *got;
    std::size_t whole = filled / kIndexRecordSize * kIndexRecordSize;
    for (std::size_t offset = 0; offset < whole; offset += kIndexRecordSize) {
      const std::uint8_t* record = chunk.data() + offset;
      auto length = static_cast<std::uint16_t>(record[kEventKeySize] << 8 | record[kEventKeySize + 1]);
      if (sum + length > KeyIndex::kMaxStart || records.size() == KeyIndex::kMaxRecords) {
        too_long = true;
        break;
      }
      sum += length;
      // This record's length is the byte length of the previous event.
      if (!records.empty()) records.back().value |= KeyIndex::pack(0, length);
      KeyIndex::Entry entry;
      std::memcpy(entry.key.data(), record, kEventKeySize);
      entry.value = KeyIndex::pack(sum, 0);
      records.push_back(entry);
    }
    std::memmove(chunk.data(), chunk.data() + whole, filled - whole);
    filled -= whole;
  }

  FeedIndexes indexes;
  std::vector<std::uint32_t> place_of;
  indexes.keys = KeyIndex::build(records, place_of);
  indexes.times = TimeIndex::build(records, place_of, indexes.keys.size());
  return indexes;
}

}  // namespace tovrel::feed
