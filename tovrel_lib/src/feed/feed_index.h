// The feed index file and the two in-memory indexes built from it.
//
// The file is a Zstandard stream (no dictionary) whose decompressed bytes are
// 10-byte records, one per event, in the order of the events' stored records
// in the feed data file:
//
//   offset 0, 8 bytes  EventKey
//   offset 8, 2 bytes  length, unsigned 16-bit big-endian
//
// The lengths are shifted by one record: record 0's length is the offset at
// which event 0's stored record begins, and record i+1's length is the byte
// length of event i's stored record. The last event's length is stored
// nowhere; its record runs to the end of the data file. So with running sums
// S_i = L_0 + ... + L_i, event i occupies [S_i, S_(i+1)) and the last event
// [S_last, end of file), written as end 0.
//
// The stream is read until it ends or fails: a partial last record or a
// damaged stream ends the index there, keeping the records before it.
//
// Key index: EventKey -> byte range, a later record with an equal key taking
// the new range. Time index: the key instant (whole second) -> EventKey, so
// one event per second, the later in index order; it is searched by TimeKey
// prefixes.
//
// Both hold about one entry per event, so they are kept as arrays of small
// entries. Every record's range is known from the records in file order,
// where they lie back to back: the index keeps each record's 16-bit length
// and the start of every 64th record, and finds a start by adding up the
// lengths since. (The index is built from entries of the key and 8 bytes:
// the record's start in the low 48 bits and its length above them, which is
// always enough since every stored length is a 16-bit number; the one record
// that runs to the end of the file is the last record read.) An index so
// long that starts reach 2^48, or that holds 2^32 - 1 records, ends before
// the record that would get there. The keys are kept in ascending order,
// each with the record it names (the later of records with equal keys);
// when the records lie in strictly ascending key order, as they do when the
// events were stored in key order, the places and the records are the same
// and nothing more is kept.
//
// A time index entry is the place of its event's key among the key index's
// keys (4 bytes), so that a selection walking the time index finds each
// event's key, and whatever is known about the event by place, without
// searching. When the events were stored in key order one per second, the
// time index is the key index in the same order and keeps nothing of its own.
#pragma once

#include "platform/core/index_iterator.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/io/byte_source.h"
#include "tovrel_lib/src/feed/event_key.h"

namespace tovrel::feed {

inline constexpr std::size_t kIndexRecordSize = 10;

// A stored record's bytes in the feed data file: [start, end), or from start
// to the end of the file when end is 0.
struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

class KeyIndex {
 public:
  // A record's start and length, packed as described above.
  using PackedRange = std::uint64_t;
  // What the index is built from: one record of the feed index file.
  struct Entry {
    EventKey key;
    PackedRange value;
  };
  static constexpr std::uint64_t kMaxStart = (std::uint64_t{1} << 48) - 1;
  static constexpr std::size_t kMaxRecords = UINT32_MAX - 1;

  static PackedRange pack(std::uint64_t start, std::uint16_t length) {
    return start | std::uint64_t{length} << 48;
  }

  KeyIndex() = default;
  // Entries in file order (at most kMaxRecords); the last one runs to the
  // end of the file. A later entry with an equal key replaces an earlier one.
  static KeyIndex build(std::span<const Entry> entries);

  std::size_t size() const { return keys_.size(); }
  // The record of a key; nullopt when the index does not hold it (also for
  // a key that is not 8 bytes long).
  std::optional<ByteRange> find(std::span<const std::uint8_t> key) const;
  // The place of a key among keys(); nullopt as find() gives it.
  std::optional<std::size_t> position_of(std::span<const std::uint8_t> key) const;
  // The record of the key at a place of keys().
  ByteRange range_at(std::size_t position) const;
  // The keys that begin with `prefix`, in ascending order.
  std::span<const EventKey> with_prefix(std::span<const std::uint8_t> prefix) const;
  // All keys in ascending order.
  std::span<const EventKey> keys() const { return keys_; }
  // The place among keys() of the key of a record of the feed index file
  // the index was built from, by the record's place in the file.
  std::size_t place_of_record(std::size_t record) const {
    return record_places_.empty() ? record : record_places_[record];
  }

 private:
  static constexpr std::size_t kBlock = 64;

  std::size_t record_of_place(std::size_t place) const {
    return place_records_.empty() ? place : place_records_[place];
  }

  std::vector<EventKey> keys_;
  // By record of the file: its length and every kBlock-th record's start.
  std::vector<std::uint16_t> lengths_;
  std::vector<std::uint64_t> block_starts_;
  // By place: the record its key names; by record: the place of its key.
  // Both empty when the records lie in strictly ascending key order.
  std::vector<std::uint32_t> place_records_;
  std::vector<std::uint32_t> record_places_;

  friend struct FeedIndexes build_feed_indexes(std::span<const KeyIndex::Entry> file_order);
};

class TimeIndex {
 public:
  struct Entry {
    EventKey value;
  };

  // Consecutive entries of the index, yielded by value.
  class Range {
   public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Entry operator[](std::size_t i) const { return Entry{keys_->keys()[key_position(i)]}; }
    // The place of entry i among the key index's keys.
    std::size_t key_position(std::size_t i) const { return places_ != nullptr ? places_[i] : first_ + i; }

    using Iterator = platform::IndexIterator<Range, Entry>;
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, size_); }

   private:
    friend class TimeIndex;
    const KeyIndex* keys_ = nullptr;
    const std::uint32_t* places_ = nullptr;  // nullptr: the places from first_ on
    std::size_t first_ = 0;
    std::size_t size_ = 0;
  };

  TimeIndex() = default;

  std::size_t size() const { return size_; }
  // The entries whose instants' TimeKeys begin with `prefix` (at most 7
  // bytes), in time order; every entry for the empty prefix. `keys` is the
  // key index the time index was built with.
  Range with_prefix(const KeyIndex& keys, std::span<const std::uint8_t> prefix) const;

 private:
  Range all(const KeyIndex& keys) const;

  friend struct FeedIndexes build_feed_indexes(std::span<const KeyIndex::Entry> file_order);

  std::size_t size_ = 0;
  // Ascending instants, one event per second, as places of the key index.
  // Empty when they are exactly the key index's places in order (events
  // stored in key order, one per second, as is usual).
  std::vector<std::uint32_t> places_;
};

struct FeedIndexes {
  KeyIndex keys;
  TimeIndex times;
};

// Reads index records from the decompressed stream until it ends or fails,
// in file order, each with the byte range it gives (see KeyIndex); never
// fails itself. Room for `expected_records` (a hint, such as the size the
// stream declares, bounded here) is set aside at once, so that a large index
// is not copied as it grows.
std::vector<KeyIndex::Entry> read_index_records(platform::ByteSource& decompressed, std::size_t expected_records = 0);

// Both indexes of the records of a feed index file, in file order (at most
// KeyIndex::kMaxRecords).
FeedIndexes build_feed_indexes(std::span<const KeyIndex::Entry> file_order);

// The two together.
FeedIndexes read_feed_index(platform::ByteSource& decompressed, std::size_t expected_records = 0);

}  // namespace tovrel::feed
