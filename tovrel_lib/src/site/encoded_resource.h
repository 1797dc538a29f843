// The header of one site resource: its published versions, its first content
// (the basis) and where the VCDIFF delta of each later version lies in the
// resource's data file.
//
// A header file is one MessagePack value, not compressed; bytes after it are
// not read. The value is an EncodedResource in one of two forms:
//
//   array form  [paths, basis, deltas]              exactly three elements
//   map form    {key: value, ...}                   any order
//
// Map keys name the fields as text (str, or bin holding the name) or by
// number as an unsigned integer: 0 "paths", 1 "basis", 2 "deltas". Any other
// text or unsigned key is skipped with its value; a key of any other kind
// (signed encoding, nil, bool, float, array, map, ext) is an error. Each field
// must be given exactly once.
//
//   paths   array of PathEntry   [timestamp, site path, version index]
//             timestamp      str, RFC 3339 with any UTC offset, held in UTC
//             site path      text (str or bin holding UTF-8)
//             version index  integer 0..65535
//   basis   array of integers 0..255, the first content (the bin form is
//           refused: the format stores the basis element by element)
//   deltas  array of DeltaEntry  [offset, length, hash]
//             offset, length unsigned 64-bit: the delta is `length` bytes at
//                            byte `offset` of the data file
//             hash           text, the content hash of the version produced
//
// Integers may use any MessagePack integer encoding whose value fits.
// Failures carry the record-level texts clients and operators see, e.g.
// "invalid length 2, expected struct EncodedResource with 3 elements",
// "missing field `deltas`", "invalid type: byte array, expected a sequence".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/expected.h"
#include "platform/io/byte_source.h"
#include "platform/msgpack/decode_error.h"
#include "platform/msgpack/reader.h"
#include "platform/time/datetime.h"

namespace tovrel::site {

// One published version: when, under which site path, and which version.
struct PathEntry {
  platform::time::UtcDateTime timestamp;
  std::string path;
  std::uint16_t version = 0;

  friend bool operator==(const PathEntry&, const PathEntry&) = default;
};

// Where delta `i` lies in the data file, and the hash of version `i`.
struct DeltaEntry {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::string hash;

  friend bool operator==(const DeltaEntry&, const DeltaEntry&) = default;
};

struct EncodedResource {
  std::vector<PathEntry> paths;
  std::vector<std::uint8_t> basis;
  std::vector<DeltaEntry> deltas;

  friend bool operator==(const EncodedResource&, const EncodedResource&) = default;
};

inline constexpr std::uint32_t kEncodedResourceFields = 3;
inline constexpr std::uint32_t kEntryElements = 3;

// Reads one EncodedResource value from the reader's current position.
platform::Expected<EncodedResource, platform::msgpack::DecodeError> read_encoded_resource(
    platform::msgpack::Reader& reader);
// Reads the EncodedResource at the start of `source`.
platform::Expected<EncodedResource, platform::msgpack::DecodeError> decode_encoded_resource(
    platform::ByteSource& source);

}  // namespace tovrel::site
