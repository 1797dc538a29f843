#include "tovrel_lib/src/site/encoded_resource.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string_view>

#include "platform/msgpack/struct_fields.h"
#include "platform/msgpack/typed.h"
#include "platform/msgpack_time/datetime_value.h"

namespace tovrel::site {

namespace {

using platform::Expected;
using platform::Unexpected;
using platform::msgpack::DecodeError;
using platform::msgpack::DepthGuard;
using platform::msgpack::Item;
using platform::msgpack::Reader;

constexpr const char* kExpectedStruct = "struct EncodedResource";
constexpr const char* kExpectedStructLength = "struct EncodedResource with 3 elements";
constexpr const char* kExpectedSequence = "a sequence";
constexpr const char* kExpectedTuple = "a tuple of size 3";

constexpr std::array<std::string_view, kEncodedResourceFields> kFieldNames = {"paths", "basis", "deltas"};

// A count read from the input is only a claim until the elements arrive, so
// reservations are capped: a lying header fails on its missing bytes instead
// of on an enormous allocation.
constexpr std::uint32_t kMaxReserve = 1u << 16;

// Reads an array whose elements are each read by `read_element`.
template <typename T, typename ReadElement>
Expected<std::vector<T>, DecodeError> read_sequence(Reader& reader, ReadElement read_element) {
  Item item = TRY(reader.next());
  if (item.type != Item::Type::Array) return Unexpected(invalid_type_for(reader, item, kExpectedSequence));
  DepthGuard depth = TRY(DepthGuard::enter(reader));
  std::vector<T> elements;
  elements.reserve(std::min(item.length, kMaxReserve));
  for (std::uint32_t i = 0; i < item.length; ++i) elements.push_back(TRY(read_element(reader)));
  return elements;
}

// Opens an entry that must be an array of exactly three elements; the
// elements are then read by the caller, which checks the count with
// `check_has` before each one.
Expected<std::uint32_t, DecodeError> open_tuple(Reader& reader) {
  Item item = TRY(reader.next());
  if (item.type != Item::Type::Array) return Unexpected(invalid_type_for(reader, item, kExpectedTuple));
  return item.length;
}

Expected<void, DecodeError> check_has(std::uint32_t length, std::uint32_t index, const char* expected) {
  if (index >= length) return Unexpected(DecodeError::invalid_length(length, expected));
  return {};
}

// Elements past the third are not part of the format.
Expected<void, DecodeError> check_no_extra(std::uint32_t length, std::uint32_t wanted) {
  if (length > wanted) return Unexpected(DecodeError::length_mismatch(wanted));
  return {};
}

Expected<PathEntry, DecodeError> read_path_entry(Reader& reader) {
  std::uint32_t length = TRY(open_tuple(reader));
  DepthGuard depth = TRY(DepthGuard::enter(reader));
  PathEntry entry;
  TRY(check_has(length, 0, kExpectedTuple));
  entry.timestamp = TRY(platform::msgpack::read_rfc3339_value(reader));
  TRY(check_has(length, 1, kExpectedTuple));
  entry.path = TRY(platform::msgpack::read_text(reader));
  TRY(check_has(length, 2, kExpectedTuple));
  entry.version = static_cast<std::uint16_t>(
      TRY(platform::msgpack::read_unsigned(reader, std::numeric_limits<std::uint16_t>::max(), "u16")));
  TRY(check_no_extra(length, kEntryElements));
  return entry;
}

Expected<DeltaEntry, DecodeError> read_delta_entry(Reader& reader) {
  constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
  std::uint32_t length = TRY(open_tuple(reader));
  DepthGuard depth = TRY(DepthGuard::enter(reader));
  DeltaEntry entry;
  TRY(check_has(length, 0, kExpectedTuple));
  entry.offset = TRY(platform::msgpack::read_unsigned(reader, kU64Max, "u64"));
  TRY(check_has(length, 1, kExpectedTuple));
  entry.length = TRY(platform::msgpack::read_unsigned(reader, kU64Max, "u64"));
  TRY(check_has(length, 2, kExpectedTuple));
  entry.hash = TRY(platform::msgpack::read_text(reader));
  TRY(check_no_extra(length, kEntryElements));
  return entry;
}

// A basis is stored byte by byte, so each byte is taken straight from the
// reader's buffer when it lies there whole; anything else takes the general
// path with its errors.
Expected<std::uint8_t, DecodeError> read_basis_byte(Reader& reader) {
  if (std::optional<std::uint64_t> byte = reader.next_buffered_unsigned(255)) return static_cast<std::uint8_t>(*byte);
  return static_cast<std::uint8_t>(TRY(platform::msgpack::read_unsigned(reader, 255, "u8")));
}

// Reads field `index` (0 paths, 1 basis, 2 deltas) into `resource`.
Expected<void, DecodeError> read_field(Reader& reader, std::size_t index, EncodedResource& resource) {
  switch (index) {
    case 0: resource.paths = TRY(read_sequence<PathEntry>(reader, read_path_entry)); break;
    case 1: resource.basis = TRY(read_sequence<std::uint8_t>(reader, read_basis_byte)); break;
    default: resource.deltas = TRY(read_sequence<DeltaEntry>(reader, read_delta_entry)); break;
  }
  return {};
}

Expected<EncodedResource, DecodeError> read_array_form(Reader& reader, std::uint32_t length) {
  EncodedResource resource;
  for (std::uint32_t i = 0; i < kEncodedResourceFields; ++i) {
    TRY(check_has(length, i, kExpectedStructLength));
    TRY(read_field(reader, i, resource));
  }
  TRY(check_no_extra(length, kEncodedResourceFields));
  return resource;
}

// Every field is required in the map form too.
Expected<EncodedResource, DecodeError> read_map_form(Reader& reader, std::uint32_t entries) {
  EncodedResource resource;
  TRY(platform::msgpack::read_struct_map(reader, entries, kFieldNames, kEncodedResourceFields,
                                         [&](std::size_t field) { return read_field(reader, field, resource); }));
  return resource;
}

}  // namespace

Expected<EncodedResource, DecodeError> read_encoded_resource(Reader& reader) {
  Item item = TRY(reader.next());
  if (item.type != Item::Type::Array && item.type != Item::Type::Map) {
    return Unexpected(invalid_type_for(reader, item, kExpectedStruct));
  }
  DepthGuard depth = TRY(DepthGuard::enter(reader));
  if (item.type == Item::Type::Array) return read_array_form(reader, item.length);
  return read_map_form(reader, item.length);
}

Expected<EncodedResource, DecodeError> decode_encoded_resource(platform::ByteSource& source) {
  Reader reader(source);
  return read_encoded_resource(reader);
}

}  // namespace tovrel::site
