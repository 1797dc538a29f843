#include "tovrel_lib/src/entity_store/tree_records.h"

#include <algorithm>

#include "platform/msgpack/tree_value.h"
#include "tovrel_lib/src/entity_store/patch_record.h"

namespace tovrel::entity_store {

namespace {

std::uint16_t u16_at(const std::uint8_t* bytes) { return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]); }

constexpr auto kAdd = static_cast<std::uint8_t>(PatchOpCode::Add);
constexpr auto kRemove = static_cast<std::uint8_t>(PatchOpCode::Remove);
constexpr auto kReplace = static_cast<std::uint8_t>(PatchOpCode::Replace);
constexpr auto kMove = static_cast<std::uint8_t>(PatchOpCode::Move);
constexpr auto kCopy = static_cast<std::uint8_t>(PatchOpCode::Copy);
constexpr auto kWhole = static_cast<std::uint8_t>(PatchOpCode::WholeDocument);

}  // namespace

bool record_is_whole_document(std::span<const std::uint8_t> record) {
  // Walks the operations' framing only: a record that is cut short or has
  // unknown codes is no whole document as far as the quick way goes, and
  // the full way then says what it is.
  std::size_t at = 0;
  while (record.size() - at >= 2) {
    const std::uint8_t code = record[at++];
    if (code == kWhole) return true;
    const std::size_t ids = code == kMove || code == kCopy ? 2 : 1;
    if (record.size() - at < 2 * ids + 2) return false;
    at += 2 * ids;
    const std::size_t length = u16_at(&record[at]);
    at += 2;
    if (record.size() - at < length) return false;
    at += length;
  }
  return false;
}

PlaceMemo::Entry* PlaceMemo::entry(std::uint16_t id, const PathMap& paths) {
  if (id >= paths.indexed_size()) return nullptr;
  if (id >= entries_.size()) entries_.resize(paths.indexed_size());
  return &entries_[id];
}

PlaceMemo::Node* PlaceMemo::remembered(Entry& entry, Place& place,
                                       Node* (*find)(const platform::json::Pointer&, platform::json::Tree&),
                                       const platform::json::Pointer& path, platform::json::Tree& tree) {
  const std::uint64_t stamp = offset_ + tree.layout();
  if (place.stamp == stamp) return place.node;
  Node* found = find(path, tree);
  if (found != nullptr) {
    place = Place{found, stamp};
    entry.path = &path;
    highest_ = std::max(highest_, stamp);
  }
  return found;
}

PlaceMemo::Node* PlaceMemo::target(std::uint16_t id, const platform::json::Pointer& path, const PathMap& paths,
                                   platform::json::Tree& tree) {
  auto find = [](const platform::json::Pointer& p, platform::json::Tree& t) { return t.resolve(p); };
  Entry* known = entry(id, paths);
  return known == nullptr ? find(path, tree) : remembered(*known, known->target, find, path, tree);
}

PlaceMemo::Node* PlaceMemo::parent(std::uint16_t id, const platform::json::Pointer& path, const PathMap& paths,
                                   platform::json::Tree& tree) {
  auto find = [](const platform::json::Pointer& p, platform::json::Tree& t) { return t.resolve_parent(p); };
  Entry* known = entry(id, paths);
  return known == nullptr ? find(path, tree) : remembered(*known, known->parent, find, path, tree);
}

namespace {

bool is_container(const platform::json::Tree::Node& node) {
  return node.kind == platform::json::Tree::Kind::Object || node.kind == platform::json::Tree::Kind::Array;
}

// Where an add or a replace of the path `id` puts its value, or nullptr.
platform::json::Tree::Node* value_place(std::uint8_t code, std::uint16_t id, const platform::json::Pointer& path,
                                        const PathMap& path_map, platform::json::Tree& tree, PlaceMemo& memo) {
  if (!path.valid()) return nullptr;
  if (code == kReplace) return memo.target(id, path, path_map, tree);
  if (path.tokens().empty()) return &tree.root();
  platform::json::Tree::Node* parent = memo.parent(id, path, path_map, tree);
  return parent == nullptr ? nullptr : tree.add_child(*parent, path.tokens().back());
}

// Decodes `value` into `place`. A container there is dropped with all it
// holds, so places found inside it are no longer places of the document.
bool set_place(std::span<const std::uint8_t> value, platform::json::Tree& tree, platform::json::Tree::Node& place) {
  if (is_container(place)) tree.note_layout_change();
  // Most values that records set are small counts: a MessagePack positive
  // fixint, one byte, which the decoder would read as this same number.
  if (value.size() == 1 && value[0] <= 0x7f) {
    platform::json::Tree::set_unsigned(place, value[0]);
    return true;
  }
  return platform::msgpack::decode_tree_value(value, tree, place);
}

}  // namespace

bool apply_record_to_tree(std::span<const std::uint8_t> record, const PathMap& path_map, platform::json::Tree& tree,
                          PlaceMemo& memo) {
  std::size_t at = 0;
  while (record.size() - at >= 2) {
    const std::uint8_t code = record[at++];
    if (code == kWhole) {
      if (record.size() - at < 2) return false;
      const std::size_t length = u16_at(&record[at]);
      at += 2;
      if (length == 0 || record.size() - at < length) return false;
      // The record's result is this document alone.
      return set_place(record.subspan(at, length), tree, tree.root());
    }
    if (code != kAdd && code != kReplace && code != kRemove) return false;
    if (record.size() - at < 4) return false;
    const std::uint16_t id = u16_at(&record[at]);
    const std::size_t length = u16_at(&record[at + 2]);
    at += 4;
    if (record.size() - at < length) return false;
    const std::span<const std::uint8_t> value = record.subspan(at, length);
    at += length;
    // A remove that carries a value is rare; the full way takes it. Add and
    // replace need a value.
    if ((code == kRemove) != (length == 0)) return false;
    // The usual case: a place this rebuild has found before.
    platform::json::Tree::Node* place = nullptr;
    if (code == kReplace) {
      place = memo.known_target(id, tree);
    } else if (code == kAdd) {
      const platform::json::Pointer* known_path = nullptr;
      if (platform::json::Tree::Node* parent = memo.known_parent(id, tree, known_path)) {
        place = tree.add_child(*parent, known_path->tokens().back());
        if (place == nullptr) return false;
      }
    }
    if (place == nullptr) {
      const platform::json::Pointer* path = path_map.find(id);
      if (path == nullptr) return false;
      if (code == kRemove) {
        if (!tree.remove(*path)) return false;
        continue;
      }
      place = value_place(code, id, *path, path_map, tree, memo);
      if (place == nullptr) return false;
    }
    if (!set_place(value, tree, *place)) return false;
  }
  return true;
}

}  // namespace tovrel::entity_store
