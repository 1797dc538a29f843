/*
 * Turns one map key of a struct in map form into a field position. An unsigned number is taken as
 * the position itself, and a str or bin is taken as a name and looked up in `names`. Any key that
 * names no field yields names.size(), which read_struct_map takes to mean that the value is
 * skipped.
 */
#include "platform/msgpack/struct_fields.h"

#include <vector>

#include "platform/msgpack/typed.h"

namespace platform::msgpack {
namespace {

constexpr const char* kExpectedFieldKey = "field identifier";

std::size_t field_by_name(std::span<const std::string_view> names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return names.size();
}

}  // namespace

Expected<std::size_t, DecodeError> read_field_key(Reader& reader, std::span<const std::string_view> names) {
  Item key = TRY(reader.next());
  // A UInt from a signed encoding, such as d0-05, falls through to the type error below.
  if (key.type == Item::Type::UInt && !key.signed_encoding) {
    return key.uint < names.size() ? static_cast<std::size_t>(key.uint) : names.size();
  }
  if (key.type == Item::Type::Str) {
    std::string name = TRY(reader.read_text(key.length));
    return field_by_name(names, name);
  }
  if (key.type == Item::Type::Bin) {
    std::vector<std::uint8_t> bytes = TRY(reader.read_bytes(key.length));
    return field_by_name(names, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  return Unexpected(invalid_type_for(reader, key, kExpectedFieldKey));
}

}  // namespace platform::msgpack
