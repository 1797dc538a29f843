// Structs in map form: a record whose fields are stored as a MessagePack map
// rather than as an array in field order.
//
// Each key names a field either by its name (a str, whose bytes must be
// UTF-8, or a bin) or by its position among the fields (an unsigned number in
// an unsigned encoding; a signed encoding is refused even for a value that is
// not negative). A name or number that names no field is skipped together
// with its value. Any other kind of key fails with "invalid type: <found>,
// expected field identifier".
#pragma once

#include <bitset>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/expected.h"
#include "platform/msgpack/decode_error.h"
#include "platform/msgpack/reader.h"

namespace platform::msgpack {

// The most fields a struct read here may have.
inline constexpr std::size_t kMaxStructFields = 64;

// Reads one key: the position in `names` of the field it names, or
// names.size() for a key whose value is to be skipped.
Expected<std::size_t, DecodeError> read_field_key(Reader& reader, std::span<const std::string_view> names);

// Reads the `entries` key/value pairs of a struct in map form (the map's
// header already read). The value of each named field is read by
// `read_field(position)`, which returns Expected<void, DecodeError>; other
// values are skipped. A field named a second time fails with "duplicate field
// `<name>`" before its value is read. At the end each of the first `required`
// fields must have come; the first that did not fails with "missing field
// `<name>`".
template <typename ReadField>
Expected<void, DecodeError> read_struct_map(Reader& reader, std::uint32_t entries,
                                            std::span<const std::string_view> names, std::size_t required,
                                            ReadField&& read_field) {
  assert(names.size() <= kMaxStructFields);
  std::bitset<kMaxStructFields> seen;
  for (std::uint32_t i = 0; i < entries; ++i) {
    std::size_t field = TRY(read_field_key(reader, names));
    if (field == names.size()) {
      Item ignored = TRY(reader.next());
      TRY(reader.skip(ignored));
      continue;
    }
    if (seen[field]) return Unexpected(DecodeError::duplicate_field(std::string(names[field])));
    seen[field] = true;
    TRY(read_field(field));
  }
  for (std::size_t field = 0; field < required; ++field) {
    if (!seen[field]) return Unexpected(DecodeError::missing_field(std::string(names[field])));
  }
  return {};
}

}  // namespace platform::msgpack
