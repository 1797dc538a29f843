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

#include "platform/json/tree.h"
#include "tovrel_lib/src/entity_store/path_map.h"

namespace tovrel::entity_store {

// True when the record's result is a whole document, as
// DecodedRecords::is_whole_document() would say of it: a whole-document
// operation ends the record and drops what came before it.
bool record_is_whole_document(std::span<const std::uint8_t> record);

// Applies one decompressed record to `tree`; false to give up (the tree is
// then unspecified).
bool apply_record_to_tree(std::span<const std::uint8_t> record, const PathMap& path_map, platform::json::Tree& tree);

}  // namespace tovrel::entity_store
