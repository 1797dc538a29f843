#include "tovrel_lib/src/entity_store/tree_records.h"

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

bool apply_record_to_tree(std::span<const std::uint8_t> record, const PathMap& path_map, platform::json::Tree& tree) {
  std::size_t at = 0;
  while (record.size() - at >= 2) {
    const std::uint8_t code = record[at++];
    if (code == kWhole) {
      if (record.size() - at < 2) return false;
      const std::size_t length = u16_at(&record[at]);
      at += 2;
      if (length == 0 || record.size() - at < length) return false;
      // The record's result is this document alone.
      return platform::msgpack::decode_tree_value(record.subspan(at, length), tree, tree.root());
    }
    if (code != kAdd && code != kReplace && code != kRemove) return false;
    if (record.size() - at < 4) return false;
    const platform::json::Pointer* path = path_map.find(u16_at(&record[at]));
    const std::size_t length = u16_at(&record[at + 2]);
    at += 4;
    if (path == nullptr || record.size() - at < length) return false;
    const std::span<const std::uint8_t> value = record.subspan(at, length);
    at += length;
    if (code == kRemove) {
      // A remove that carries a value is rare; the full way takes it.
      if (length != 0 || !tree.remove(*path)) return false;
      continue;
    }
    if (length == 0) return false;  // add and replace need a value
    platform::json::Tree::Node* place = code == kAdd ? tree.add_place(*path) : tree.resolve(*path);
    if (place == nullptr || !platform::msgpack::decode_tree_value(value, tree, *place)) return false;
  }
  return true;
}

}  // namespace tovrel::entity_store
