// The tag table as the feed keeps it after loading: each list holds, for
// every key that names an event of the key index, the event's place among
// the key index's entries (4 bytes) instead of the key itself (8 bytes).
//
// The table names several keys per event (millions in all), and in a sound
// archive every one of them is the key of a stored event, so this halves the
// table's memory. Keys the index does not hold (keys of another length, keys
// of no stored event, places that need more than 32 bits) are kept whole,
// with their position in the list, and cost more. A list yields its keys as
// stored, in stored order, duplicates included; it reads the keys it holds
// by place from the key index it was built with, which must stay as it was.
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

  std::size_t size() const { return places_.size(); }
  bool empty() const { return places_.empty(); }
  // Key i as stored, read through the key index the list was built with.
  IndexedKey at(std::size_t i, const KeyIndex& keys) const;

 private:
  // A place of this value means the key is among the others.
  static constexpr std::uint32_t kElsewhere = UINT32_MAX;
  struct Other {
    std::uint32_t position;  // in the list; a list has at most 2^32 - 1 keys
    TaggedKey key;
    std::optional<std::size_t> place;  // only past 32 bits
  };
  std::vector<std::uint32_t> places_;
  std::vector<Other> others_;  // ascending positions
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
