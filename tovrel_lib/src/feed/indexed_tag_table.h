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
// was.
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
    // The next key; at most size() keys can be read.
    IndexedKey next();

   private:
    const IndexedTagList* list_;
    const KeyIndex* keys_;
    std::size_t step_byte_ = 0;
    std::size_t other_ = 0;
    std::uint64_t place_ = 0;
  };

 private:
  // One unsigned LEB128 number per key: 0 for a key among the others, else
  // 1 + the zigzag form of its place minus the place of the last key found
  // before it (0 before the first).
  std::vector<std::uint8_t> steps_;
  std::vector<TaggedKey> others_;  // in list order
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
