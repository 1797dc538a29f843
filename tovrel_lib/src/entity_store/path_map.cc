/*
 * Keeps each path id's parsed pointer in pointers_, plus a dense table by_id_ of addresses into it
 * that find() reads before hashing. The table grows only to cover an id below twice the path count
 * plus 16, so its size stays tied to the number of paths. Copies rebuild the table rather than
 * copy it, because its addresses point into the source map's nodes.
 */
#include "tovrel_lib/src/entity_store/path_map.h"

#include <utility>

namespace tovrel::entity_store {

namespace {

// The index table never spans more than this many slots per path (plus a
// few), so a map's memory stays proportional to its paths.
constexpr std::size_t kSlotsPerPath = 2;
constexpr std::size_t kSpareSlots = 16;

}  // namespace

PathMap::PathMap(const Texts& texts) {
  pointers_.reserve(texts.size());
  for (const auto& [id, text] : texts) insert_or_assign(id, text);
}

PathMap::PathMap(const PathMap& other) : pointers_(other.pointers_) { rebuild_index(); }

PathMap& PathMap::operator=(const PathMap& other) {
  if (this != &other) {
    pointers_ = other.pointers_;
    rebuild_index();
  }
  return *this;
}

void PathMap::insert_or_assign(std::uint16_t id, std::string text) {
  auto [entry, inserted] = pointers_.insert_or_assign(id, Pointer(std::move(text)));
  if (id < by_id_.size()) {
    // An id the table covers has its slot set, since a newly inserted id's slot still held
    // nullptr. An id beyond the table that only replaces text needs nothing, as find() hashes it.
    by_id_[id] = &entry->second;
  } else if (inserted) {
    index(id);
  }
}

void PathMap::index(std::uint16_t id) {
  // The limit is taken after the insert. With 3 paths it is 3 * 2 + 16 = 22, so id 21 extends the
  // table to 22 slots, while id 22 stays in the hash map only.
  const std::size_t limit = pointers_.size() * kSlotsPerPath + kSpareSlots;
  if (id >= limit) return;
  std::size_t old_size = by_id_.size();
  // New slots start as nullptr and are filled from pointers_, so ids inserted earlier beyond the
  // old size become indexed too.
  by_id_.resize(std::size_t{id} + 1, nullptr);
  for (std::size_t slot = old_size; slot < by_id_.size(); ++slot) {
    auto found = pointers_.find(static_cast<std::uint16_t>(slot));
    if (found != pointers_.end()) by_id_[slot] = &found->second;
  }
}

void PathMap::rebuild_index() {
  by_id_.clear();
  // Picks the highest id under the limit; ids above it stay hashed. When no id is under the limit,
  // a non-empty map still gets index(0), a one-slot table.
  std::uint16_t highest = 0;
  for (const auto& [id, pointer] : pointers_) {
    const std::size_t limit = pointers_.size() * kSlotsPerPath + kSpareSlots;
    if (id < limit && id > highest) highest = id;
  }
  if (!pointers_.empty()) index(highest);
}

bool operator==(const PathMap& a, const PathMap::Texts& texts) {
  // Ids are unique on both sides, so equal sizes plus every id's text matching means the same ids
  // with the same texts.
  if (a.size() != texts.size()) return false;
  for (const auto& [id, text] : texts) {
    const PathMap::Pointer* pointer = a.find(id);
    if (pointer == nullptr || pointer->text() != text) return false;
  }
  return true;
}

}  // namespace tovrel::entity_store
