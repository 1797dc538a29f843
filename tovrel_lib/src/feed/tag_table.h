// The feed's tag table file: a Zstandard stream (one or more frames, no
// dictionary) whose decompressed bytes are one MessagePack value:
//
//   array (at least 3 elements; later elements are not read)
//     [0] team_tags    map  team index (unsigned 8-bit)    -> list of EventKeys
//     [1] player_tags  map  player index (unsigned 16-bit) -> list of EventKeys
//     [2] game_tags    map  game index (unsigned 16-bit)   -> list of EventKeys
//
// A list is an array; each EventKey in it is an array of integers 0..255
// (eight of them in a well-formed file; a bin value is refused). A key
// repeated in one map keeps its later list. Lists are kept exactly as stored,
// order and duplicates included: the tag selection depends on that order.
//
// Shape errors use these "expected" words: "a tuple of size 3" (the array),
// "a map" (each element), "a sequence" (each list and each EventKey),
// "u8" / "u16" (indices and key bytes).
#pragma once

#include "platform/core/index_iterator.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/expected.h"
#include "platform/io/byte_source.h"
#include "platform/msgpack/decode_error.h"
#include "tovrel_lib/src/feed/event_key.h"

namespace tovrel::feed {

// One stored list of keys, in stored order. The table holds millions of
// keys and nearly all are 8 bytes long, so a list keeps 8 bytes per key and
// notes the stored length only of the keys whose length is another.
class TagList {
 public:
  std::size_t size() const { return keys_.size(); }
  bool empty() const { return keys_.empty(); }
  TaggedKey operator[](std::size_t i) const {
    TaggedKey key;
    key.bytes = keys_[i];
    key.size = kEventKeySize;
    if (!odd_sizes_.empty()) {
      auto odd = std::lower_bound(odd_sizes_.begin(), odd_sizes_.end(), i,
                                  [](const OddSize& entry, std::size_t position) { return entry.position < position; });
      if (odd != odd_sizes_.end() && odd->position == i) key.size = odd->size;
    }
    return key;
  }

  // Whether every key is 8 bytes long, as in a well-formed file; then
  // event_keys() holds them all.
  bool only_event_keys() const { return odd_sizes_.empty(); }
  std::span<const EventKey> event_keys() const { return keys_; }

  // Yields each key by value.
  using Iterator = platform::IndexIterator<TagList, TaggedKey>;
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, size()); }

  void reserve(std::size_t n) { keys_.reserve(n); }
  void push_back(const EventKey& key) { keys_.push_back(key); }
  void push_back(const TaggedKey& key) {
    if (key.size != kEventKeySize) odd_sizes_.push_back({static_cast<std::uint32_t>(keys_.size()), key.size});
    keys_.push_back(key.bytes);
  }
  void shrink_to_fit() {
    keys_.shrink_to_fit();
    odd_sizes_.shrink_to_fit();
  }

 private:
  struct OddSize {
    std::uint32_t position;  // a list has at most 2^32 - 1 keys (its count is 32 bits)
    std::uint8_t size;
  };
  std::vector<EventKey> keys_;  // bytes past a short key's length are zero
  std::vector<OddSize> odd_sizes_;  // ascending positions
};

// Index (team, player or game) -> its stored list.
template <typename List>
class TagMap {
 public:
  void set(std::uint16_t index, List keys) { lists_.insert_or_assign(index, std::move(keys)); }
  // The stored list of the index, or nullptr when it has none.
  const List* find(std::uint16_t index) const {
    auto it = lists_.find(index);
    return it == lists_.end() ? nullptr : &it->second;
  }
  std::size_t size() const { return lists_.size(); }

  auto begin() { return lists_.begin(); }
  auto end() { return lists_.end(); }

 private:
  std::unordered_map<std::uint16_t, List> lists_;
};

using TagLists = TagMap<TagList>;

struct TagTable {
  TagLists teams;
  TagLists players;
  TagLists games;
};

// Which of the table's three maps a list belongs to.
enum class TagMapId : std::uint8_t { Teams = 0, Players = 1, Games = 2 };

// Decodes the decompressed tag table.
platform::Expected<TagTable, platform::msgpack::DecodeError> read_tag_table(platform::ByteSource& decompressed);

// Decodes it list by list: hands each list to `each_list` as soon as it is
// read, in file order, with its map and index (a later list of one index
// replaces an earlier one). A failure ends the reading; the lists handed on
// before it were read whole.
using TagListSink = std::function<void(TagMapId map, std::uint16_t index, TagList list)>;
platform::Expected<void, platform::msgpack::DecodeError> read_tag_table(platform::ByteSource& decompressed,
                                                                        const TagListSink& each_list);

}  // namespace tovrel::feed
