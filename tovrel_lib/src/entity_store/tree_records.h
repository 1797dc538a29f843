// Applying decoded-as-they-go patch records to a json::Tree: the quick way
// of rebuilding a version.
//
// The records are those of patch_record.h. The quick way takes the common
// case only: records of add, replace and remove operations and whole
// documents, with paths the path map knows and values that the tree's
// MessagePack decoder takes, each operation succeeding. For anything else
// (any other operation, any failure) it gives up, and the rebuild is done
// again the full way (DecodedRecords and apply_patch over Json), which gives
// the version or the error. A record that the quick way takes gives, applied
// in order, the document the full way gives, so a version never depends on
// which way built it.
//
// The order of checks differs from the full way (which decodes every record
// before applying any), which is why a failure here only ever means "build
// it the full way".
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/json/tree.h"
#include "tovrel_lib/src/entity_store/path_map.h"

namespace tovrel::entity_store {

// True when the record's result is a whole document, as
// DecodedRecords::is_whole_document() would say of it: a whole-document
// operation ends the record and drops what came before it.
bool record_is_whole_document(std::span<const std::uint8_t> record);

// The places that the paths of one rebuild's records led to. The records
// of a history mostly change the same few values, record after record, so
// each place is looked for once and found again from here while the tree's
// layout (Tree::layout()) stays as it was; a change of layout sends the next
// operation of each path looking again.
class PlaceMemo {
 public:
  using Node = platform::json::Tree::Node;

  // Forgets every place: the records that follow patch another tree.
  void start_tree() { offset_ = highest_ + 1; }
  // Tree::resolve() and Tree::resolve_parent() for the path of `id`.
  Node* target(std::uint16_t id, const platform::json::Pointer& path, const PathMap& paths, platform::json::Tree& tree);
  Node* parent(std::uint16_t id, const platform::json::Pointer& path, const PathMap& paths, platform::json::Tree& tree);
  // The same when the place is remembered and still the place, without
  // looking the path up at all; nullptr otherwise. known_parent() also gives
  // the path, whose last token the add needs.
  Node* known_target(std::uint16_t id, const platform::json::Tree& tree) const {
    return id < entries_.size() && entries_[id].target.stamp == offset_ + tree.layout() ? entries_[id].target.node
                                                                                         : nullptr;
  }
  Node* known_parent(std::uint16_t id, const platform::json::Tree& tree, const platform::json::Pointer*& path) const {
    if (id >= entries_.size() || entries_[id].parent.stamp != offset_ + tree.layout()) return nullptr;
    path = entries_[id].path;
    return entries_[id].parent.node;
  }

 private:
  struct Place {
    Node* node = nullptr;
    // offset_ + the tree's layout when it was found; 0 for none.
    std::uint64_t stamp = 0;
  };
  struct Entry {
    Place target;
    Place parent;
    // The path map's pointer for the id (path maps never change).
    const platform::json::Pointer* path = nullptr;
  };
  // The entry of `id`, or nullptr for ids the path map does not index.
  Entry* entry(std::uint16_t id, const PathMap& paths);
  Node* remembered(Entry& entry, Place& place, Node* (*find)(const platform::json::Pointer&, platform::json::Tree&),
                   const platform::json::Pointer& path, platform::json::Tree& tree);

  std::vector<Entry> entries_;
  // Stamps of one tree start above every stamp given before it, so that a
  // place of an earlier tree is never taken for one of this tree.
  std::uint64_t offset_ = 1;
  std::uint64_t highest_ = 0;
};

// Applies one decompressed record to `tree`; false to give up (the tree is
// then unspecified). `memo` holds the places of this tree's earlier records.
bool apply_record_to_tree(std::span<const std::uint8_t> record, const PathMap& path_map, platform::json::Tree& tree,
                          PlaceMemo& memo);

}  // namespace tovrel::entity_store
