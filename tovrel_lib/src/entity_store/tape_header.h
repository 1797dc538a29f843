// Reading a tape header file.
//
// The file is one Zstandard stream (one or more frames, never with the
// tape's dictionary). Its decompressed bytes begin with one MessagePack map;
// bytes after that map are never read:
//
//   header      = map { entity id (text) : EntityData }   later duplicates replace
//   EntityData  = array form | map form
//     array form: [data_offset, patches, path_map (, checkpoint_every (, base))]
//                 3 to 5 elements; missing trailing fields take their defaults
//     map form:   { key : value } in any order; a key is a field name
//                 (str or UTF-8 bin) or a field number 0..4 in an unsigned
//                 encoding; other names and unsigned numbers above 4 are
//                 skipped with their values, keys of any other kind are errors
//     fields:     0 data_offset       u64, required
//                 1 patches           array of patch rows, required
//                 2 path_map          map { u16 path id : JSON Pointer text }, required
//                 3 checkpoint_every  u32, default 4294967295 (no checkpoints)
//                 4 base              JSON value, default {}
//   patch row   = [time u32, start u64, end u64]   (an absolute byte range
//                 [start, end) of the tape's data file)
//
// A number is any MessagePack integer encoding whose value fits the field
// (a signed encoding of a non-negative value included); a text is a str or a
// bin holding UTF-8. Every failure is a MessagePack decoding error whose
// "expected" words name what was wanted ("a map", "struct EntityData",
// "struct EntityData with 5 elements", "field identifier", "a sequence",
// "a tuple of size 3", "u16", "u32", "u64", "a string", "any valid JSON
// value", "a string key"), or a missing or duplicate field.
//
// The header is decoded straight from the decompressing stream: it is never
// held whole in memory.
#pragma once

#include <string>

#include "platform/core/expected.h"
#include "platform/io/byte_source.h"
#include "platform/msgpack/decode_error.h"
#include "platform/msgpack/reader.h"
#include "tovrel_lib/src/entity_store/entity_data.h"
#include "tovrel_lib/src/err.h"

namespace tovrel::entity_store {

// Reads the header map from its decompressed bytes. Fails with MsgPackError.
Result<EntityMap> read_tape_header(platform::ByteSource& decompressed);

// Opens a header file and reads it through a decompressing stream. Opening
// the file or setting up decompression fails with IOError; decoding (and a
// read or decompression failure met while decoding) with MsgPackError.
Result<EntityMap> read_tape_header_file(const std::string& path);

// One EntityData value, in either form.
platform::Expected<EntityData, platform::msgpack::DecodeError> read_entity_data(platform::msgpack::Reader& reader);

}  // namespace tovrel::entity_store
