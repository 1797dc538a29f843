// Decoding one patch record of a tape's data file.
//
// A record (after decompression) is a sequence of operations read from the
// front while at least two bytes remain (a single trailing byte is ignored).
// Integers are big-endian.
//
//   code  u8    0 add, 1 remove, 2 replace, 3 move, 4 copy, 5 test,
//               6 whole document, 7..255 none (read like 0, then rejected)
//   code 6:      value length u16, value
//   codes 3, 4:  target path id u16, source path id u16, value length u16, value
//   other codes: path id u16, value length u16, value
//
// A path id is resolved through the entity's path map to a JSON Pointer. The
// value field holds one MessagePack JSON value (bytes after it are ignored);
// a value length of 0 means no value. Remove, move and copy decode and then
// ignore any value; add, replace and test need one. A whole-document
// operation ends the record: the record's result is that document, and
// operations before it in the same record are dropped.
//
// Checks within one operation come in this order: path lookups (target
// before source), value decoding, then the code and the value's presence.
//
//   unknown path id                  PathResolutionError
//   value that does not decode       MsgPackError (also a whole document of length 0)
//   add/replace/test without value   InvalidPatchData
//   code 7..255                      InvalidOpCode
//   record ending inside an operation (a code followed by too few bytes for
//   its ids and length, or a value length past the end)   InvalidPatchData
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tovrel_lib/src/entity_store/entity_data.h"
#include "tovrel_lib/src/err.h"

namespace tovrel::entity_store {

enum class PatchOpCode : std::uint8_t {
  Add = 0,
  Remove = 1,
  Replace = 2,
  Move = 3,
  Copy = 4,
  Test = 5,
  WholeDocument = 6,
};

Result<Patch> decode_patch_record(std::span<const std::uint8_t> record, const PathMap& path_map);

// The records of one rebuild, decoded in row order into one list of
// operations that refer to their path map's pointers (which must outlive
// them) and hold their values, ready to be applied without copying. A whole
// document is held as an add at the document's root, which has the same
// effect. Reused from rebuild to rebuild, so that it allocates little.
class DecodedRecords {
 public:
  // Decodes one record (as decode_patch_record) and appends it; on failure
  // nothing is appended.
  Result<void> decode(std::span<const std::uint8_t> record, const PathMap& path_map, std::uint32_t time);

  std::size_t size() const { return records_.size(); }
  std::uint32_t time(std::size_t record) const { return records_[record].time; }
  // True when the record is a whole document, which replaces what it is
  // applied to without reading it.
  bool is_whole_document(std::size_t record) const;
  // A record as decode_patch_record gives it (its values copied).
  Patch patch(std::size_t record) const;
  // Applies a record's operations in order, taking their values into
  // `document`; the first one that fails ends the call (JSONPatchError).
  // Each record can be applied once.
  Result<void> apply(std::size_t record, platform::json::Json& document);

  // Drops every record, keeping the room they took unless it is unusually
  // large. Allocates nothing, so that it may run while a rebuild unwinds
  // for want of memory.
  void clear();

 private:
  struct Record {
    std::uint32_t time = 0;
    std::size_t end = 0;  // one past its last operation in operations_
  };
  std::size_t first_operation(std::size_t record) const { return record == 0 ? 0 : records_[record - 1].end; }
  // Empties the values of the operations from `first` on (json::dismantle()).
  void drop_values(std::size_t first) noexcept;

  std::vector<Record> records_;
  std::vector<platform::json::PointerOperation> operations_;
};

}  // namespace tovrel::entity_store
