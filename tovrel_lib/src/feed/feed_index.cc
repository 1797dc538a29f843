#include "tovrel_lib/src/feed/feed_index.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

#include "platform/bytemap/radix_order.h"
#include "platform/concurrency/background_task.h"

namespace tovrel::feed {

namespace {

constexpr std::uint64_t kStartMask = KeyIndex::kMaxStart;
// Runs of records sharing season, phase and instant up to this long are put
// in key order by insertion.
constexpr std::size_t kShortRun = 16;
// Threads that share each of the two sorts (which run side by side) of an
// index whose records lie out of order.
std::size_t sort_threads() { return std::max<std::size_t>(1, platform::loading_threads() / 2); }
// What a hint may set aside before any record is read (256 MiB of address
// space, touched only as records arrive).
constexpr std::size_t kMaxReservedRecords = std::size_t{1} << 24;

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

// A key's instant, from the word its bytes make.
std::uint32_t instant_of(std::uint64_t word) { return static_cast<std::uint32_t>(word >> 16); }

// The key whose bytes make `word`.
EventKey key_of_word(std::uint64_t word) {
  EventKey key;
  for (std::size_t i = kEventKeySize; i-- > 0; word >>= 8) key[i] = static_cast<std::uint8_t>(word);
  return key;
}

// A record's key as the word its bytes make, and its place in the file.
struct KeyedRecord {
  std::uint64_t word;
  std::uint32_t record;
};

// Puts each run of keys equal up to their last two bytes (records sharing
// season, phase and instant: a few, stored in one second) in key order,
// stably.
void order_runs_by_last_bytes(std::span<KeyedRecord> sorted) {
  const std::size_t n = sorted.size();
  auto by_word = [](const KeyedRecord& a, const KeyedRecord& b) { return a.word < b.word; };
  for (std::size_t first = 0; first < n;) {
    const std::uint64_t head = sorted[first].word >> 16;
    std::size_t last = first + 1;
    while (last < n && sorted[last].word >> 16 == head) ++last;
    if (last - first > kShortRun) {
      std::stable_sort(sorted.begin() + static_cast<std::ptrdiff_t>(first),
                       sorted.begin() + static_cast<std::ptrdiff_t>(last), by_word);
    } else {
      // Insertion, which keeps equal keys in their order.
      for (std::size_t i = first + 1; i < last; ++i) {
        const KeyedRecord moving = sorted[i];
        std::size_t j = i;
        for (; j > first && by_word(moving, sorted[j - 1]); --j) sorted[j] = sorted[j - 1];
        sorted[j] = moving;
      }
    }
    first = last;
  }
}

// The records of the time index, in time order: of the records of each
// second, the last stored. Instants are 32-bit: packed above the record's
// place in the file, their order takes a few passes of a radix sort.
std::vector<std::uint32_t> records_by_instant(std::span<const KeyIndex::Entry> records) {
  const std::size_t n = records.size();
  std::vector<std::uint64_t> sorted;
  std::vector<std::uint64_t> scratch;
  sorted.reserve(n);
  for (std::size_t i = 0; i < n; ++i) sorted.push_back(std::uint64_t{time_value(records[i].key)} << 32 | i);
  platform::stable_sort_by_high_bits(sorted, scratch, 32, sort_threads());
  std::vector<std::uint32_t> timed;
  timed.reserve(n);
  for (std::size_t j = 0; j < n; ++j) {
    if (j + 1 == n || sorted[j] >> 32 != sorted[j + 1] >> 32) timed.push_back(static_cast<std::uint32_t>(sorted[j]));
  }
  return timed;
}

}  // namespace

// The records usually come in strictly ascending key and time order (events
// stored in key order, one per second): then both indexes take them as they
// are. Otherwise each order is found by a radix sort, on two threads: the
// time order by the 32-bit instants, the key order by the first six bytes
// of the keys (season, phase, instant), carrying the keys along so that the
// passes after it read them in order, and then by the last two bytes within
// the few records of each run sharing the first six.
FeedIndexes build_feed_indexes(std::span<const KeyIndex::Entry> records) {
  const std::size_t n = records.size();
  FeedIndexes indexes;
  KeyIndex& keys = indexes.keys;
  TimeIndex& times = indexes.times;
  if (n == 0) return indexes;
  bool keys_ascending = true;
  bool instants_ascending = true;
  for (std::size_t i = 1; i < n; ++i) {
    const std::uint64_t before = key_word(records[i - 1].key);
    const std::uint64_t word = key_word(records[i].key);
    keys_ascending &= before < word;
    instants_ascending &= instant_of(before) < instant_of(word);
  }
  std::optional<platform::BackgroundTask<std::vector<std::uint32_t>>> timed;
  if (!instants_ascending) timed.emplace([records] { return records_by_instant(records); });

  // Ranges by record: the records lie back to back in file order.
  keys.lengths_.reserve(n);
  keys.block_starts_.reserve(n / KeyIndex::kBlock + 1);
  for (std::size_t i = 0; i < n; ++i) {
    if (i % KeyIndex::kBlock == 0) keys.block_starts_.push_back(records[i].value & kStartMask);
    keys.lengths_.push_back(static_cast<std::uint16_t>(records[i].value >> 48));
  }

  // Keys by place. Of the records with one key the last in file order stays.
  keys.keys_.reserve(n);
  if (keys_ascending) {
    for (std::size_t i = 0; i < n; ++i) keys.keys_.push_back(records[i].key);
  } else {
    std::vector<KeyedRecord> sorted;
    std::vector<KeyedRecord> scratch;
    sorted.reserve(n);
    for (std::size_t i = 0; i < n; ++i) sorted.push_back({key_word(records[i].key), static_cast<std::uint32_t>(i)});
    platform::stable_sort_by_high_bits(sorted, scratch, 16, [](const KeyedRecord& keyed) { return keyed.word; },
                                       sort_threads());
    std::vector<KeyedRecord>().swap(scratch);
    order_runs_by_last_bytes(sorted);
    keys.record_places_.resize(n);
    keys.place_records_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      keys.record_places_[sorted[i].record] = static_cast<std::uint32_t>(keys.keys_.size());
      if (i + 1 == n || sorted[i + 1].word != sorted[i].word) {
        keys.place_records_.push_back(sorted[i].record);
        keys.keys_.push_back(key_of_word(sorted[i].word));
      }
    }
    keys.place_records_.shrink_to_fit();
  }
  keys.keys_.shrink_to_fit();

  // The time index by place; nothing of its own when it is exactly the key
  // index in its order.
  if (instants_ascending) {
    times.size_ = n;
    times.places_ = keys.record_places_;
  } else {
    std::vector<std::uint32_t> timed_records = timed->get();
    times.size_ = timed_records.size();
    times.places_.reserve(times.size_);
    for (std::uint32_t record : timed_records) times.places_.push_back(static_cast<std::uint32_t>(keys.place_of_record(record)));
  }
  bool same_as_keys = times.size_ == keys.keys_.size();
  for (std::size_t i = 0; i < times.places_.size() && same_as_keys; ++i) same_as_keys = times.places_[i] == i;
  if (same_as_keys) std::vector<std::uint32_t>().swap(times.places_);
  return indexes;
}

KeyIndex KeyIndex::build(std::span<const Entry> entries) { return build_feed_indexes(entries).keys; }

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
  const std::size_t record = record_of_place(position);
  std::size_t block = record / kBlock;
  std::uint64_t start = block_starts_[block];
  for (std::size_t i = block * kBlock; i < record; ++i) start += lengths_[i];
  if (record + 1 == lengths_.size()) return ByteRange{start, 0};
  return ByteRange{start, start + lengths_[record]};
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

FeedIndexes read_feed_index(platform::ByteSource& decompressed, std::size_t expected_records) {
  return build_feed_indexes(read_index_records(decompressed, expected_records));
}

std::vector<KeyIndex::Entry> read_index_records(platform::ByteSource& decompressed, std::size_t expected_records) {
  std::vector<KeyIndex::Entry> records;  // file order
  records.reserve(std::min(expected_records, kMaxReservedRecords));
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

  return records;
}

}  // namespace tovrel::feed
