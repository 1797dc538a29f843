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

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>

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

}  // namespace tovrel::entity_store
