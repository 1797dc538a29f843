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

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/core/expected.h"
#include "platform/io/byte_source.h"
#include "platform/msgpack/decode_error.h"
#include "tovrel_lib/src/feed/event_key.h"

namespace tovrel::feed {

class TagLists {
 public:
  void set(std::uint16_t index, std::vector<TaggedKey> keys) { lists_.insert_or_assign(index, std::move(keys)); }
  // The stored list of the index, or nullptr when it has none.
  const std::vector<TaggedKey>* find(std::uint16_t index) const {
    auto it = lists_.find(index);
    return it == lists_.end() ? nullptr : &it->second;
  }
  std::size_t size() const { return lists_.size(); }

 private:
  std::unordered_map<std::uint16_t, std::vector<TaggedKey>> lists_;
};

struct TagTable {
  TagLists teams;
  TagLists players;
  TagLists games;
};

// Decodes the decompressed tag table.
platform::Expected<TagTable, platform::msgpack::DecodeError> read_tag_table(platform::ByteSource& decompressed);

}  // namespace tovrel::feed
