#include "tovrel_lib/src/feed/feed_index.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tovrel::feed {

namespace {

constexpr std::uint64_t kStartMask = KeyIndex::kMaxStart;

// A TimeKey prefix comparison of an entry's instant with `prefix`.
int compare_time_prefix(const EventKey& key, std::span<const std::uint8_t> prefix) {
  if (prefix.empty()) return 0;
  TimeKey time = time_key_of(time_value(key));
  return std::memcmp(time.data(), prefix.data(), prefix.size());
}

bool key_before(const EventKey& key, std::span<const std::uint8_t> wanted) {
  return std::memcmp(key.data(), wanted.data(), kEventKeySize) < 0;
}

}  // namespace

KeyIndex KeyIndex::build(std::vector<Entry> entries) {
  KeyIndex index;
  if (!entries.empty()) index.last_key_ = entries.back().key;
  Map map = Map::build(std::move(entries));
  std::span<const Entry> sorted = map.entries();
  index.keys_.reserve(sorted.size());
  for (const Entry& entry : sorted) index.keys_.push_back(entry.key);
  // Back to back: in key order, each record starts where the one before it
  // ends. Then every start is the sum of a block's first start and the
  // lengths since, and the short form gives back exactly what was built.
  bool back_to_back = true;
  for (std::size_t i = 1; i < sorted.size() && back_to_back; ++i) {
    std::uint64_t start = sorted[i - 1].value & kStartMask;
    back_to_back = (sorted[i].value & kStartMask) == start + (sorted[i - 1].value >> 48);
  }
  if (back_to_back) {
    index.lengths_.reserve(sorted.size());
    index.block_starts_.reserve(sorted.size() / kBlock + 1);
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      if (i % kBlock == 0) index.block_starts_.push_back(sorted[i].value & kStartMask);
      index.lengths_.push_back(static_cast<std::uint16_t>(sorted[i].value >> 48));
    }
  } else {
    index.packed_.reserve(sorted.size());
    for (const Entry& entry : sorted) index.packed_.push_back(entry.value);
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

TimeIndex TimeIndex::build(std::span<const KeyIndex::Entry> file_order) {
  TimeIndex index;
  // Events are usually stored in time order, one per second at most: then
  // the file order is already the index.
  bool ascending = true;
  for (std::size_t i = 1; i < file_order.size() && ascending; ++i) {
    ascending = time_value(file_order[i - 1].key) < time_value(file_order[i].key);
  }
  if (ascending) {
    index.own_.reserve(file_order.size());
    for (const KeyIndex::Entry& entry : file_order) index.own_.push_back(entry.key);
  } else {
    struct Timed {
      std::uint32_t instant;
      EventKey key;
    };
    std::vector<Timed> timed;
    timed.reserve(file_order.size());
    for (const KeyIndex::Entry& entry : file_order) timed.push_back({time_value(entry.key), entry.key});
    // A stable sort keeps each second's events in file order; the last one stays.
    std::stable_sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) { return a.instant < b.instant; });
    for (std::size_t i = 0; i < timed.size(); ++i) {
      if (i + 1 == timed.size() || timed[i + 1].instant != timed[i].instant) index.own_.push_back(timed[i].key);
    }
  }
  index.own_.shrink_to_fit();
  index.size_ = index.own_.size();
  return index;
}

void TimeIndex::share_with(const KeyIndex& keys) {
  std::span<const EventKey> by_key = keys.keys();
  bool same = by_key.size() == own_.size() && std::equal(by_key.begin(), by_key.end(), own_.begin());
  if (same) std::vector<EventKey>().swap(own_);  // frees the storage, which clear() would keep
}

TimeIndex::Range TimeIndex::all(const KeyIndex& keys) const {
  Range range;
  range.keys_ = &keys;
  range.size_ = size_;
  if (own_.empty()) {
    range.by_key_ = keys.keys().data();
  } else {
    range.own_ = own_.data();
  }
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
  if (range.by_key_ != nullptr) range.by_key_ += first;
  if (range.own_ != nullptr) range.own_ += first;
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
      if (sum + length > KeyIndex::kMaxStart) {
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
  indexes.times = TimeIndex::build(records);
  indexes.keys = KeyIndex::build(std::move(records));
  indexes.times.share_with(indexes.keys);
  return indexes;
}

}  // namespace tovrel::feed
