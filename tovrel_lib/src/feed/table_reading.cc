/*
 * Reads the MessagePack array and map headers that the table readers share, returning the element
 * or entry count, or a DecodeError that names the shape that was expected.
 */
#include "tovrel_lib/src/feed/table_reading.h"

#include "platform/msgpack/typed.h"

namespace tovrel::feed {

using platform::Unexpected;
using platform::msgpack::DecodeError;
using platform::msgpack::Item;

platform::Expected<std::uint32_t, DecodeError> read_tuple_header(platform::msgpack::Reader& reader, std::uint32_t size) {
  std::string expected = "a tuple of size " + std::to_string(size);
  Item item = TRY(reader.next());
  if (item.type != Item::Type::Array) return Unexpected(platform::msgpack::invalid_type_for(reader, item, expected));
  // Only a shorter array fails; a longer one passes and its full length is returned.
  if (item.length < size) return Unexpected(DecodeError::invalid_length(item.length, expected));
  return item.length;
}

platform::Expected<std::uint32_t, DecodeError> read_map_header(platform::msgpack::Reader& reader) {
  Item item = TRY(reader.next());
  // Any map length, zero included, is accepted.
  if (item.type != Item::Type::Map) return Unexpected(platform::msgpack::invalid_type_for(reader, item, "a map"));
  return item.length;
}

}  // namespace tovrel::feed
