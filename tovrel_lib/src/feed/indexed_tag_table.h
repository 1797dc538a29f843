// The tag table as the feed keeps it after loading: each list holds, for
// every key that names an event of the key index, the step from the place of
// the event named before it to the event's own place among the key index's
// keys, instead of the key itself (8 bytes).
//
// The table names several keys per event (millions in all), and in a sound
// archive every one of them is the key of a stored event. A list names its
// events mostly in time order, so the steps are small: one byte for an event
// close after the one before, two for one up to 8191 places away, and ten at
// most. Keys the index does not hold (keys of another length, keys of no
// stored event) are kept whole, beside a one-byte mark in the steps. A list
// is read from its start, as the tag selection reads it, and yields its keys
// as stored, in stored order, duplicates included; it reads the keys it
// holds by place from the key index it was built with, which must stay as it
// was. The tag selection passes over the keys later than its moment, often
// nearly a whole list; for that, the list notes for every block of 128 keys
// the earliest key instant in it and where the block begins, so that a block
// of keys all too late is passed over without reading them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

class KeyFinder;

class IndexedTagList {
 public:
  IndexedTagList() = default;
  // The keys of `list` in its order, found in the key index by `finder`.
  IndexedTagList(const TagList& list, const KeyFinder& finder);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Reads a list's keys from the first on, through the key index the list
  // was built with.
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
    std::uint64_t place_ = 0;
  };

 private:
  static constexpr std::size_t kBlockKeys = 128;
  static constexpr std::uint32_t kNoInstant = UINT32_MAX;
  // Where a block of keys begins, and its earliest key instant.
  struct Block {
    std::uint64_t step_byte;
    std::uint64_t other;
    std::uint64_t place;  // of the last key found before the block
    std::uint32_t earliest;  // kNoInstant with timed false: no key has a time value
    bool timed;
  };

  // One unsigned LEB128 number per key: 0 for a key among the others, else
  // 1 + the zigzag form of its place minus the place of the last key found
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

// Turns the decoded table into its indexed form, list by list, freeing each
// decoded list once it is turned.
IndexedTagTable index_tag_table(TagTable table, const KeyIndex& keys);

}  // namespace tovrel::feed
