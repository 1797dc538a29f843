// The feed's id table file: one MessagePack value, not compressed.
//
//   array (at least 4 elements; later elements are not read)
//     [0] team_ids      map  UUID -> team index    (unsigned 8-bit)
//     [1] player_ids    map  UUID -> player index  (unsigned 16-bit)
//     [2] game_ids      map  UUID -> game index    (unsigned 16-bit)
//     [3] phase_starts  map  [season, phase] -> phase start, Unix seconds (unsigned 32-bit)
//
// A UUID key is a bin value of exactly 16 bytes (its text form is refused); a
// [season, phase] key is an array of two integers, season -128..127 and phase
// 0..255. Integers may use any encoding whose value fits. A key repeated in
// one map keeps its later value. Nothing after the array is read.
//
// Shape errors use these "expected" words: "a tuple of size 4" (the array),
// "a map" (each element), "a tuple of size 2" (a [season, phase] key),
// "16 bytes" (a UUID key), "u8" / "u16" / "u32" / "i8" (integers).
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/expected.h"
#include "platform/io/byte_source.h"
#include "platform/msgpack/decode_error.h"
#include "platform/uuid/uuid.h"

namespace tovrel::feed {

// UUID -> index with its inverse. The inverse is built from the forward map;
// when two UUIDs share an index, the one stored later in the file is kept.
template <typename Index>
class IdMap {
 public:
  // Builds both directions from (UUID, index) pairs in file order.
  static IdMap from_pairs(const std::vector<std::pair<platform::Uuid, Index>>& pairs) {
    IdMap map;
    for (const auto& [uuid, index] : pairs) map.indices_.insert_or_assign(uuid, index);
    for (const auto& [uuid, index] : pairs) {
      // A UUID repeated with another index only counts with its final index.
      if (map.indices_.at(uuid) == index) map.uuids_.insert_or_assign(index, uuid);
    }
    return map;
  }

  std::optional<Index> index_of(const platform::Uuid& uuid) const {
    auto it = indices_.find(uuid);
    if (it == indices_.end()) return std::nullopt;
    return it->second;
  }
  const platform::Uuid* uuid_of(Index index) const {
    auto it = uuids_.find(index);
    return it == uuids_.end() ? nullptr : &it->second;
  }
  std::size_t size() const { return indices_.size(); }

 private:
  std::unordered_map<platform::Uuid, Index, platform::UuidHash> indices_;
  std::unordered_map<Index, platform::Uuid> uuids_;
};

// Phase starts keyed by (season, phase).
class PhaseStarts {
 public:
  void set(std::int8_t season, std::uint8_t phase, std::uint32_t start) { starts_.insert_or_assign(key(season, phase), start); }
  std::optional<std::uint32_t> find(std::int8_t season, std::uint8_t phase) const {
    auto it = starts_.find(key(season, phase));
    if (it == starts_.end()) return std::nullopt;
    return it->second;
  }
  std::size_t size() const { return starts_.size(); }

 private:
  static std::uint16_t key(std::int8_t season, std::uint8_t phase) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(season) << 8 | phase);
  }
  std::unordered_map<std::uint16_t, std::uint32_t> starts_;
};

struct IdTable {
  IdMap<std::uint8_t> teams;
  IdMap<std::uint16_t> players;
  IdMap<std::uint16_t> games;
  PhaseStarts phase_starts;
};

platform::Expected<IdTable, platform::msgpack::DecodeError> read_id_table(platform::ByteSource& source);

}  // namespace tovrel::feed
