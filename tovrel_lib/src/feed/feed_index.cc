#include "tovrel_lib/src/feed/feed_index.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

#include "platform/bytemap/radix_order.h"
#include "platform/concurrency/background_task.h"

namespace tovrel::feed {

namespace {

constexpr std::uint64_t kStartMask = KeyIndex::kMaxStart;
// Threads that share each sort of an index whose records lie out of order:
// half the processors, since the feed's tag lists are indexed meanwhile.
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

// A key's bytes as one big-endian word, which compares as the key does.
std::uint64_t key_word(const EventKey& key) {
  std::uint64_t word;
  std::memcpy(&word, key.data(), sizeof word);
  return std::endian::native == std::endian::little ? __builtin_bswap64(word) : word;
}

bool key_before(const EventKey& key, std::span<const std::uint8_t> wanted) {
  return std::memcmp(key.data(), wanted.data(), kEventKeySize) < 0;
}

// A key's instant, from the word its bytes make.
std::uint32_t instant_of(std::uint64_t word) { return static_cast<std::uint32_t>(word >> 16); }

// A record's key as the word its bytes make, and its place in the file.
struct KeyedRecord {
  std::uint64_t word;
  std::uint32_t record;
};

// Puts a run of records in order by their words, stably: by insertion, as a
// run is mostly a record or two, or else by merging.
void order_by_word(std::vector<KeyedRecord>& run) {
  constexpr std::size_t kShortRun = 16;
  auto before = [](const KeyedRecord& a, const KeyedRecord& b) { return a.word < b.word; };
  if (run.size() > kShortRun) {
    std::stable_sort(run.begin(), run.end(), before);
    return;
  }
  for (std::size_t i = 1; i < run.size(); ++i) {
    const KeyedRecord moving = run[i];
    std::size_t j = i;
    for (; j > 0 && before(moving, run[j - 1]); --j) run[j] = run[j - 1];
    run[j] = moving;
  }
}

// A packed record of the sorts below: a sort key in the high 32 bits, the
// record's place in the file in the low 32.
std::uint32_t packed_record(std::uint64_t packed) { return static_cast<std::uint32_t>(packed); }

using platform::part_begin;

// A packed record of the key sort whose key is the last stored of its key
// (bits 32 to 47 hold its season and phase bytes).
constexpr std::uint64_t kLastOfKey = std::uint64_t{1} << 48;

// Packs `order`, the records in time order as (instant << 32 | record), for
// the sort into key order: each record below its key's season and phase
// bytes, and marked when it is the last stored of its key. Keys that share
// season, phase and instant (a few records, stored in one second) lie in
// one instant's group of the time order; each such group is first put in
// order by the whole key, stably, so that the stable sort by season and
// phase that follows gives key order. The parts are cut between groups.
void pack_for_key_order(std::span<const KeyIndex::Entry> records, std::vector<std::uint64_t>& order,
                        std::size_t parts) {
  const std::size_t n = order.size();
  std::vector<std::size_t> cuts(parts + 1, n);
  cuts[0] = 0;
  for (std::size_t part = 1; part < parts; ++part) {
    std::size_t cut = std::max(cuts[part - 1], part_begin(n, parts, part));
    while (cut > 0 && cut < n && order[cut] >> 32 == order[cut - 1] >> 32) ++cut;
    cuts[part] = cut;
  }
  platform::for_each_index(parts, parts, [&](std::size_t part, std::size_t) {
    std::vector<KeyedRecord> group;
    for (std::size_t first = cuts[part]; first < cuts[part + 1];) {
      group.clear();
      const std::uint64_t instant = order[first] >> 32;
      for (std::size_t j = first; j < cuts[part + 1] && order[j] >> 32 == instant; ++j) {
        const std::uint32_t record = packed_record(order[j]);
        group.push_back({key_word(records[record].key), record});
      }
      order_by_word(group);
      for (std::size_t i = 0; i < group.size(); ++i) {
        const bool last_of_key = i + 1 == group.size() || group[i + 1].word != group[i].word;
        order[first + i] = (group[i].word >> 48) << 32 | group[i].record | (last_of_key ? kLastOfKey : 0);
      }
      first += group.size();
    }
  });
}

// Fills the key index's keys, the record of each key and the place of each
// record from `order`, the packed records in key order: the records of one
// key take its place, and the last stored of them names its record. Each
// part counts its keys, and then each fills its own places.
void place_keys(std::span<const KeyIndex::Entry> records, const std::vector<std::uint64_t>& order, std::size_t parts,
                std::vector<EventKey>& keys, std::vector<std::uint32_t>& place_records,
                std::vector<std::uint32_t>& record_places) {
  const std::size_t n = order.size();
  std::vector<std::size_t> first_places(parts + 1, 0);
  platform::for_each_index(parts, parts, [&](std::size_t part, std::size_t) {
    std::size_t count = 0;
    const std::size_t end = part_begin(n, parts, part + 1);
    for (std::size_t j = part_begin(n, parts, part); j < end; ++j) {
      count += (order[j] & kLastOfKey) != 0;
    }
    first_places[part + 1] = count;
  });
  for (std::size_t part = 0; part < parts; ++part) first_places[part + 1] += first_places[part];
  record_places.resize(n);
  place_records.resize(first_places[parts]);
  keys.resize(first_places[parts]);
  platform::for_each_index(parts, parts, [&](std::size_t part, std::size_t) {
    std::size_t place = first_places[part];
    const std::size_t end = part_begin(n, parts, part + 1);
    for (std::size_t j = part_begin(n, parts, part); j < end; ++j) {
      const std::uint32_t record = packed_record(order[j]);
      record_places[record] = static_cast<std::uint32_t>(place);
      if (order[j] & kLastOfKey) {
        place_records[place] = record;
        keys[place] = records[record].key;
        ++place;
      }
    }
  });
}

}  // namespace

// The records usually come in strictly ascending key and time order (events
// stored in key order, one per second): then both indexes take them as they
// are. Otherwise the records are put in time order by a radix sort of their
// 32-bit instants. Key order is then only a stable sort of that order by the
// keys' first two bytes (season and phase, which take few values), as keys
// compare by season, phase and instant first, once the few records of each
// instant are in order by their whole keys. Both
// sorts work on one list of packed records and its scratch list, as fresh
// memory costs as much to touch as a sorting pass. Every pass over the
// records is shared out in parts among threads, page faults included.
FeedIndexes build_feed_indexes(std::span<const KeyIndex::Entry> records) {
  const std::size_t n = records.size();
  FeedIndexes indexes;
  KeyIndex& keys = indexes.keys;
  TimeIndex& times = indexes.times;
  if (n == 0) return indexes;
  const std::size_t parts = platform::parts_worth_threads(n, sort_threads());
  auto for_each_part = [&](std::size_t count, auto&& work) {
    platform::for_each_index(parts, parts, [&](std::size_t part, std::size_t) {
      work(part_begin(count, parts, part), part_begin(count, parts, part + 1), part);
    });
  };

  std::atomic<bool> keys_ascending = true;
  std::atomic<bool> instants_ascending = true;
  for_each_part(n, [&](std::size_t begin, std::size_t end, std::size_t) {
    bool keys_up = true;
    bool instants_up = true;
    for (std::size_t i = std::max<std::size_t>(begin, 1); i < end; ++i) {
      const std::uint64_t before = key_word(records[i - 1].key);
      const std::uint64_t word = key_word(records[i].key);
      keys_up &= before < word;
      instants_up &= instant_of(before) < instant_of(word);
    }
    if (!keys_up) keys_ascending = false;
    if (!instants_up) instants_ascending = false;
  });

  // Ranges by record: the records lie back to back in file order.
  keys.lengths_.resize(n);
  keys.block_starts_.resize((n + KeyIndex::kBlock - 1) / KeyIndex::kBlock);
  for_each_part(n, [&](std::size_t begin, std::size_t end, std::size_t) {
    for (std::size_t i = begin; i < end; ++i) {
      if (i % KeyIndex::kBlock == 0) keys.block_starts_[i / KeyIndex::kBlock] = records[i].value & kStartMask;
      keys.lengths_[i] = static_cast<std::uint16_t>(records[i].value >> 48);
    }
  });

  std::vector<std::uint64_t> order;
  std::vector<std::uint64_t> scratch;
  // The time index, as records for now: of the records of each instant, the
  // last stored, in time order.
  if (!instants_ascending) {
    order.resize(n);
    for_each_part(n, [&](std::size_t begin, std::size_t end, std::size_t) {
      for (std::size_t i = begin; i < end; ++i) order[i] = std::uint64_t{time_value(records[i].key)} << 32 | i;
    });
    platform::stable_sort_by_high_bits(order, scratch, 32, sort_threads());
    times.places_.reserve(n);
    for (std::size_t j = 0; j < n; ++j) {
      if (j + 1 == n || order[j] >> 32 != order[j + 1] >> 32) times.places_.push_back(packed_record(order[j]));
    }
    times.places_.shrink_to_fit();
  }

  // Keys by place. Of the records with one key the last in file order stays.
  if (keys_ascending) {
    keys.keys_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) keys.keys_.push_back(records[i].key);
  } else {
    // The records in time order; when that is file order, they are packed
    // with their instants here.
    if (order.empty()) {
      order.resize(n);
      for_each_part(n, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t i = begin; i < end; ++i) order[i] = std::uint64_t{time_value(records[i].key)} << 32 | i;
      });
    }
    pack_for_key_order(records, order, parts);
    platform::stable_sort_by_high_bits(order, scratch, 32, [](std::uint64_t packed) { return packed & ~kLastOfKey; },
                                       sort_threads());
    std::vector<std::uint64_t>().swap(scratch);
    place_keys(records, order, parts, keys.keys_, keys.place_records_, keys.record_places_);
  }
  keys.keys_.shrink_to_fit();

  // The time index by place; nothing of its own when it is exactly the key
  // index in its order.
  if (instants_ascending) {
    times.size_ = n;
    times.places_ = keys.record_places_;
  } else {
    times.size_ = times.places_.size();
    for_each_part(times.size_, [&](std::size_t begin, std::size_t end, std::size_t) {
      for (std::size_t i = begin; i < end; ++i) {
        times.places_[i] = static_cast<std::uint32_t>(keys.place_of_record(times.places_[i]));
      }
    });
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
