// Shared pieces of the id and tag table readers: the "tuple" and "map"
// shapes with their failure texts.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/expected.h"
#include "platform/msgpack/decode_error.h"
#include "platform/msgpack/reader.h"

namespace tovrel::feed {

// Reads an array header of at least `size` elements (a tuple whose extra
// elements the caller does not read). Fails with "invalid length <n>,
// expected a tuple of size <size>" or "invalid type: <found>, expected a
// tuple of size <size>".
platform::Expected<std::uint32_t, platform::msgpack::DecodeError> read_tuple_header(platform::msgpack::Reader& reader,
                                                                                     std::uint32_t size);

// Reads a map header; anything else is "invalid type: <found>, expected a map".
platform::Expected<std::uint32_t, platform::msgpack::DecodeError> read_map_header(platform::msgpack::Reader& reader);

}  // namespace tovrel::feed
