// The tag table as the feed keeps it after loading: each list holds, for
// every key that names an event of the feed index, the step from the record
// of the event named before it to the event's own record (in the order of
// the feed index file), instead of the key itself (8 bytes).
//
// The table names several keys per event (millions in all), and in a sound
// archive every one of them is the key of a stored event. A list names its
// events mostly in the order they were stored, so the steps are small: one
// byte for an event close after the one before, two for one up to 8191
// records away, and ten at most. Keys the index does not hold (keys of
// another length, keys of no stored event) are kept whole, beside a one-byte
// mark in the steps. Records rather than places in key order are named so
// that lists can be indexed as soon as the feed index file has been read,
// while the key index is still being sorted. A list is read from its start,
// as the tag selection reads it, and yields its keys as stored, in stored
// order, duplicates included; it reads the keys it holds through the key
// index built from the same records, which must stay as it was. The tag
// selection passes over the keys later than its moment, often nearly a whole
// list; for that, the list notes for every block of 128 keys the earliest key
// instant in it and where the block begins, so that a block of keys all too
// late is passed over without reading them.
#pragma once

#include <cstddef>
#include <bit>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tovrel_lib/src/feed/event_key.h"
#include "tovrel_lib/src/feed/feed_index.h"
#include "tovrel_lib/src/feed/tag_table.h"

namespace tovrel::feed {

// One key of a list, and where the key index holds it (nullopt: nowhere).
struct IndexedKey {
  TaggedKey key;
  std::optional<std::size_t> position;
};

// The records of a feed index file, in file order (see feed_index.h).
using IndexRecords = std::span<const KeyIndex::Entry>;

// Finds keys among the records of a feed index file by a table of the
// records, built once for the whole tag table: millions of look-ups, each a
// few independent memory reads rather than a chain of dependent ones as a
// bisection is.
class KeyFinder {
 public:
  explicit KeyFinder(IndexRecords records);

  // A record holding the key; `previous` is the record found for the key
  // before it, if any (the record after it is tried first). `records` are
  // those the finder was built from.
  std::optional<std::size_t> find(IndexRecords records, std::span<const std::uint8_t> key,
                                  std::optional<std::size_t> previous) const;

  static constexpr std::size_t kNone = SIZE_MAX;
  // The same for a key given as the word its bytes make read big-endian,
  // with kNone for no record. `guess` is tried before the table: a list
  // names its events mostly in the order they were stored, often one after
  // another or at a steady stride.
  std::size_t find_word(IndexRecords records, std::uint64_t wanted, std::size_t guess) const {
    if (guess < records.size() && word_of(records[guess].key) == wanted) return guess;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = slot_of(wanted);; slot = (slot + 1) & mask) {
      const std::uint32_t entry = slots_[slot];
      if (entry == 0) return kNone;
      if (word_of(records[entry - 1].key) == wanted) return entry - 1;
    }
  }

  // Asks the processor to fetch the table's slot for a key that is about to
  // be looked up, so that look-ups of keys one after another overlap.
  void prefetch(std::uint64_t wanted) const { __builtin_prefetch(&slots_[slot_of(wanted)]); }

  // The word an 8-byte key's bytes make read big-endian: keys compare as
  // these words do.
  static std::uint64_t word_of(const EventKey& key) {
    std::uint64_t word;
    std::memcpy(&word, key.data(), sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
  }

 private:
  // Multiplying by this odd constant and keeping the top bits spreads keys
  // that differ in any bits over the table.
  static constexpr std::uint64_t kHashFactor = 0x9e3779b97f4a7c15ull;

  std::size_t slot_of(std::uint64_t wanted) const { return static_cast<std::size_t>(wanted * kHashFactor >> shift_); }

  // Record + 1 of every record, by its key's hash (linear probing, at most
  // half full); 0: an empty slot.
  std::vector<std::uint32_t> slots_;
  unsigned shift_ = 63;
};

class IndexedTagList {
 public:
  IndexedTagList() = default;
  // The keys of `list` in its order, found among `records` by `finder`.
  IndexedTagList(const TagList& list, IndexRecords records, const KeyFinder& finder);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Reads a list's keys from the first on, through the key index built from
  // the records the list was built with.
  class Reader {
   public:
    Reader(const IndexedTagList& list, const KeyIndex& keys) : list_(&list), keys_(&keys) {}
    // Whether every key has been read or passed over.
    bool done() const { return read_ == list_->size_; }
    // The next key; only while not done().
    IndexedKey next();
    // Whether the next key begins a block of keys.
    bool at_block_start() const { return !done() && read_ % kBlockKeys == 0; }
    // At a block's start: the earliest key instant among the block's keys;
    // nullopt when none of them has a time value.
    std::optional<std::uint32_t> block_earliest() const;
    // At a block's start: passes over the block's keys.
    void skip_block();

   private:
    const IndexedTagList* list_;
    const KeyIndex* keys_;
    std::size_t read_ = 0;
    std::size_t step_byte_ = 0;
    std::size_t other_ = 0;
    std::uint64_t record_ = 0;
  };

 private:
  static constexpr std::size_t kBlockKeys = 128;
  static constexpr std::uint32_t kNoInstant = UINT32_MAX;

  // The constructor's loop for a list of 8-byte keys only, and for any list.
  void index_event_keys(std::span<const EventKey> keys, IndexRecords records, const KeyFinder& finder);
  void index_any_keys(const TagList& list, IndexRecords records, const KeyFinder& finder);
  // Appends the step to `record` from the record of the last key found.
  void add_step(std::uint64_t record, std::uint64_t& last_record);
  // Where a block of keys begins, and its earliest key instant.
  struct Block {
    std::uint64_t step_byte;
    std::uint64_t other;
    std::uint64_t record;  // of the last key found before the block
    std::uint32_t earliest;  // kNoInstant with timed false: no key has a time value
    bool timed;
  };

  // One unsigned LEB128 number per key: 0 for a key among the others, else
  // 1 + the zigzag form of its record minus the record of the last key found
  // before it (0 before the first).
  std::vector<std::uint8_t> steps_;
  std::vector<TaggedKey> others_;  // in list order
  std::vector<Block> blocks_;
  std::size_t size_ = 0;
};

using IndexedTagLists = TagMap<IndexedTagList>;

struct IndexedTagTable {
  IndexedTagLists teams;
  IndexedTagLists players;
  IndexedTagLists games;
};

// Puts an indexed tag table together from its lists as they are decoded:
// add() turns one list into its indexed form on the calling thread (several
// threads may call it at once), and finish() files the lists in the order
// they were read, a later list of one index replacing an earlier one.
class TagTableIndexer {
 public:
  // `finder` was built from `records`, which stay while the indexer works.
  TagTableIndexer(IndexRecords records, KeyFinder finder) : records_(records), finder_(std::move(finder)) {}

  // `sequence` is the list's place in the file.
  void add(std::size_t sequence, TagMapId map, std::uint16_t index, const TagList& list);
  IndexedTagTable finish() &&;

 private:
  struct Indexed {
    std::size_t sequence;
    TagMapId map;
    std::uint16_t index;
    IndexedTagList list;
  };
  const IndexRecords records_;
  const KeyFinder finder_;
  std::mutex mutex_;
  std::vector<Indexed> done_;
};

// Turns a decoded table into its indexed form, list by list, side by side.
IndexedTagTable index_tag_table(TagTable table, IndexRecords records);

}  // namespace tovrel::feed
