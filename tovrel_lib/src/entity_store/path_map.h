// The paths an entity's patch records name: path id -> JSON Pointer, each
// pointer split into its tokens once when the map is read, so that applying a
// record's operations never re-reads pointer text. Maps are immutable once
// read and shared between the entities that name the same paths.
//
// Look-ups of small ids (path ids count up from 0 in practice) go through a
// table indexed by id; the table only ever spans a few times the number of
// paths, so sparse or hostile ids fall back to the hash map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/json/pointer.h"

namespace tovrel::entity_store {

class PathMap {
 public:
  using Pointer = platform::json::Pointer;
  using Texts = std::unordered_map<std::uint16_t, std::string>;

  PathMap() = default;
  // From pointer texts, as fixtures and tools write a map.
  PathMap(const Texts& texts);  // NOLINT(google-explicit-constructor)
  PathMap(const PathMap& other);
  PathMap& operator=(const PathMap& other);
  PathMap(PathMap&&) noexcept = default;
  PathMap& operator=(PathMap&&) noexcept = default;
  ~PathMap() = default;

  void reserve(std::size_t count) { pointers_.reserve(count); }
  // Sets the pointer of `id`, replacing any it had.
  void insert_or_assign(std::uint16_t id, std::string text);

  std::size_t size() const { return pointers_.size(); }
  // Ids below this are found by index, without hashing; it stays within a
  // small multiple of size().
  std::size_t indexed_size() const { return by_id_.size(); }
  bool empty() const { return pointers_.empty(); }
  // The pointer of `id`, or nullptr when the map has none.
  const Pointer* find(std::uint16_t id) const {
    if (id < by_id_.size()) return by_id_[id];
    auto found = pointers_.find(id);
    return found == pointers_.end() ? nullptr : &found->second;
  }
  // The pointer of `id`; std::out_of_range when the map has none.
  const Pointer& at(std::uint16_t id) const { return pointers_.at(id); }

  auto begin() const { return pointers_.begin(); }
  auto end() const { return pointers_.end(); }

  friend bool operator==(const PathMap& a, const PathMap& b) { return a.pointers_ == b.pointers_; }
  friend bool operator==(const PathMap& a, const Texts& texts);

 private:
  // Extends by_id_ to cover `id` when that keeps it small, filling the new
  // slots from pointers_.
  void index(std::uint16_t id);
  void rebuild_index();

  // Node-based, so the addresses in by_id_ survive rehashing and moves.
  std::unordered_map<std::uint16_t, Pointer> pointers_;
  // by_id_[id] for every id below its size: the pointer, or nullptr.
  std::vector<const Pointer*> by_id_;
};

}  // namespace tovrel::entity_store
