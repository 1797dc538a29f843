/*
 * Decodes a tape header, a MessagePack map from entity id to EntityData, either from bytes that
 * are already decompressed or from a file opened and fed through a Zstandard decompressing source.
 * read_tape_header wraps the bytes in a Reader, and read_header_map walks the outer map, calling
 * read_entity_data for each value. That function picks the array form or the map form, and both
 * forms send each field through read_field. Each container that is entered takes a DepthGuard, so
 * nesting is bounded from the outer map down. Each path map passes through a PathMapInterner that
 * lives for one header, so equal maps become one shared object.
 */
#include "tovrel_lib/src/entity_store/tape_header.h"

#include <algorithm>
#include <array>
#include <functional>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/io/file.h"
#include "platform/msgpack/json_value.h"
#include "platform/msgpack/struct_fields.h"
#include "platform/msgpack/typed.h"
#include "platform/zstd/zstd.h"

namespace tovrel::entity_store {

namespace {

using platform::Unexpected;
using platform::msgpack::DecodeError;
using platform::msgpack::DepthGuard;
using platform::msgpack::Item;
using platform::msgpack::Reader;
template <typename T>
using Decoded = platform::Expected<T, DecodeError>;

// These strings become the "expected" words of error messages, and tests compare those messages
// word for word.
constexpr const char* kEntityDataExpected = "struct EntityData";
constexpr const char* kEntityDataLengthExpected = "struct EntityData with 5 elements";
constexpr const char* kRowExpected = "a tuple of size 3";
// In the array form the first three elements must be present. In the map form, the first of these
// three fields that is absent is reported as missing.
constexpr std::uint32_t kRequiredFields = 3;
constexpr std::uint32_t kAllFields = 5;
constexpr std::uint32_t kRowElements = 3;

// Counts in a header are untrusted: reserve at most this many slots up front
// and let containers grow as elements actually arrive.
constexpr std::uint32_t kMaxReserve = 4096;

// Each enumerator's value is both its array-form position and its map-form field number, so an
// index can be cast straight to Field. kFieldNames must list the names in this same order.
enum class Field { DataOffset = 0, Patches = 1, PathMap = 2, CheckpointEvery = 3, Base = 4 };
constexpr std::array<std::string_view, kAllFields> kFieldNames = {"data_offset", "patches", "path_map",
                                                                  "checkpoint_every", "base"};

// A header holds about a million rows of small integers: each row, or else
// each number and each row's array header, is taken straight from the
// reader's buffer when it lies there whole; other encodings and all failures
// take the general path.
Decoded<std::uint64_t> read_u64(Reader& reader) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // This is the fast path for a number that lies whole in the buffer. Any other case falls through
  // to the general reader, which also produces the "expected u64" error.
  if (std::optional<std::uint64_t> value = reader.next_buffered_unsigned(kMax)) return *value;
  return platform::msgpack::read_unsigned(reader, kMax, "u64");
}

Decoded<std::uint32_t> read_u32(Reader& reader) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  // Both paths are bounded by the u32 maximum, so the cast keeps the value. 4294967296 fails with
  // "expected u32" instead of wrapping to 0.
  if (std::optional<std::uint64_t> value = reader.next_buffered_unsigned(kMax)) return static_cast<std::uint32_t>(*value);
  return static_cast<std::uint32_t>(TRY(platform::msgpack::read_unsigned(reader, kMax, "u32")));
}

// Returns the row's declared element count. Any item that is not an array, such as a bare integer
// 1, fails with "expected a tuple of size 3".
Decoded<std::uint32_t> read_row_header(Reader& reader) {
  if (std::optional<std::uint32_t> length = reader.next_buffered_array()) return *length;
  Item item = TRY(reader.next());
  if (item.type != Item::Type::Array) {
    return Unexpected(platform::msgpack::invalid_type_for(reader, item, kRowExpected));
  }
  return item.length;
}

struct DecodedRow {
  std::uint32_t time = 0;
  RecordRange range;
};

Decoded<DecodedRow> read_patch_row(Reader& reader) {
  std::uint32_t length = TRY(read_row_header(reader));
  // The guard is entered after the row's array header has been read, so the row's elements count
  // one level deeper. The guard is released when this function returns.
  auto guard = TRY(DepthGuard::enter(reader));
  // Each element is checked just before it is read. For example, a row of 2 reads time and start,
  // then fails at the third check with "invalid length 2".
  if (length < 1) return Unexpected(DecodeError::invalid_length(0, kRowExpected));
  std::uint32_t time = TRY(read_u32(reader));
  if (length < 2) return Unexpected(DecodeError::invalid_length(1, kRowExpected));
  std::uint64_t start = TRY(read_u64(reader));
  if (length < 3) return Unexpected(DecodeError::invalid_length(2, kRowExpected));
  std::uint64_t end = TRY(read_u64(reader));
  // Longer rows are not part of the format.
  if (length > kRowElements) return Unexpected(DecodeError::invalid_length(length, kRowExpected));
  return DecodedRow{time, RecordRange{start, end}};
}

Decoded<void> read_patches(Reader& reader, EntityData& data) {
  Item item = TRY(reader.next());
  if (item.type != Item::Type::Array) {
    return Unexpected(platform::msgpack::invalid_type_for(reader, item, "a sequence"));
  }
  auto guard = TRY(DepthGuard::enter(reader));
  data.patches.reserve(std::min(item.length, kMaxReserve));
  // These per-element bounds for the fast path mirror read_patch_row: time must fit in u32, and
  // start and end must fit in u64.
  constexpr std::array<std::uint64_t, kRowElements> kRowMax = {std::numeric_limits<std::uint32_t>::max(),
                                                               std::numeric_limits<std::uint64_t>::max(),
                                                               std::numeric_limits<std::uint64_t>::max()};
  std::array<std::uint64_t, kRowElements> buffered;
  for (std::uint32_t i = 0; i < item.length; ++i) {
    // A row that lies whole in the buffer as three in-range unsigned values is taken directly.
    // Anything else goes through read_patch_row, which also reports the exact error.
    if (reader.next_buffered_unsigned_tuple(buffered, kRowMax)) {
      // buffered[0] was bounded by kRowMax[0], so the narrowing cast keeps its value.
      data.add_row(static_cast<std::uint32_t>(buffered[0]), RecordRange{buffered[1], buffered[2]});
      continue;
    }
    DecodedRow row = TRY(read_patch_row(reader));
    data.add_row(row.time, row.range);
  }
  return {};
}

Decoded<PathMap> read_path_map(Reader& reader) {
  Item item = TRY(reader.next());
  if (item.type != Item::Type::Map) {
    return Unexpected(platform::msgpack::invalid_type_for(reader, item, "a map"));
  }
  auto guard = TRY(DepthGuard::enter(reader));
  PathMap path_map;
  path_map.reserve(std::min(item.length, kMaxReserve));
  for (std::uint32_t i = 0; i < item.length; ++i) {
    // An id above 65535 fails with "expected u16" before the cast, so the cast never truncates.
    auto id = static_cast<std::uint16_t>(
        TRY(platform::msgpack::read_unsigned(reader, std::numeric_limits<std::uint16_t>::max(), "u16")));
    // If an id repeats within one map, the last pointer text wins.
    path_map.insert_or_assign(id, TRY(platform::msgpack::read_text(reader, "a string")));
  }
  return path_map;
}

Decoded<void> read_field(Reader& reader, Field field, EntityData& data) {
  switch (field) {
    // Each case overwrites a default already held by EntityData. Patches are appended with
    // add_row, not assigned.
    case Field::DataOffset: data.data_offset = TRY(read_u64(reader)); break;
    case Field::Patches: TRY(read_patches(reader, data)); break;
    // The map is wrapped as a shared const object so that read_header_map can later swap it for an
    // equal, already-seen map.
    case Field::PathMap: data.path_map = std::make_shared<const PathMap>(TRY(read_path_map(reader))); break;
    case Field::CheckpointEvery: data.checkpoint_every = TRY(read_u32(reader)); break;
    case Field::Base: data.base = TRY(platform::msgpack::read_json_value(reader)); break;
  }
  return {};
}

// count is the declared length of the entity's array, and elements are consumed in field order.
Decoded<EntityData> read_array_form(Reader& reader, std::uint32_t count) {
  EntityData data;
  // Elements are read in field order; a required field beyond the end of
  // the array is reported with the number of elements found.
  for (std::uint32_t i = 0; i < kAllFields; ++i) {
    // Worked examples: with count 2, i reaches 2 while still below 3, giving "invalid length 2".
    // With count 4, fields 0 to 3 are read and the loop stops at i = 4, so base keeps its default.
    if (i >= count) {
      if (i < kRequiredFields) return Unexpected(DecodeError::invalid_length(count, kEntityDataLengthExpected));
      break;
    }
    TRY(read_field(reader, static_cast<Field>(i), data));
  }
  // Longer arrays are not part of the format.
  if (count > kAllFields) return Unexpected(DecodeError::invalid_length(count, kEntityDataLengthExpected));
  return data;
}

Decoded<EntityData> read_map_form(Reader& reader, std::uint32_t count) {
  EntityData data;
  // The callback receives the index of a recognised key within kFieldNames and decodes that value
  // into data. kRequiredFields marks the first three names as required.
  TRY(platform::msgpack::read_struct_map(reader, count, kFieldNames, kRequiredFields, [&](std::size_t field) {
    return read_field(reader, static_cast<Field>(field), data);
  }));
  return data;
}

// Keeps one copy of each distinct path map of a header: the entities of a
// tape mostly name the same paths, and a map is a large part of an entity's
// memory.
class PathMapInterner {
 public:
  // Looks up by hash first, then compares full contents among maps that share the hash, so a hash
  // collision never merges unequal maps. Every later equal map is replaced by the first one
  // stored.
  SharedPathMap intern(SharedPathMap map) {
    std::size_t key = content_hash(*map);
    auto [first, last] = seen_.equal_range(key);
    for (auto it = first; it != last; ++it) {
      if (*it->second == *map) return it->second;
    }
    seen_.emplace(key, map);
    return map;
  }

 private:
  // Independent of the map's iteration order, as equality is.
  static std::size_t content_hash(const PathMap& map) {
    // Because the result is the size plus a sum of per-entry terms, order does not matter. For
    // example, {1:"/p", 2:"/q/0"} and {2:"/q/0", 1:"/p"} add the same two terms.
    std::size_t hash = map.size();
    for (const auto& [id, pointer] : map) {
      std::size_t entry = std::hash<std::string>{}(pointer) ^ (std::size_t{id} * 0x9e3779b97f4a7c15ULL);
      hash += entry * 0xff51afd7ed558ccdULL + (entry >> 29);
    }
    return hash;
  }

  // Unequal maps can share a hash, hence a multimap. The stored pointers keep every kept map alive
  // for as long as the interner lives.
  std::unordered_multimap<std::size_t, SharedPathMap> seen_;
};

Decoded<EntityMap> read_header_map(Reader& reader) {
  Item item = TRY(reader.next());
  if (item.type != Item::Type::Map) {
    return Unexpected(platform::msgpack::invalid_type_for(reader, item, "a map"));
  }
  auto guard = TRY(DepthGuard::enter(reader));
  EntityMap entities;
  entities.reserve(std::min(item.length, kMaxReserve));
  // A fresh interner is made for each header, so maps are shared only within a single read.
  PathMapInterner interner;
  for (std::uint32_t i = 0; i < item.length; ++i) {
    std::string id = TRY(platform::msgpack::read_text(reader, "a string"));
    EntityData data = TRY(read_entity_data(reader));
    // data.path_map is set by read_field, since path_map is a required field in both forms.
    data.path_map = interner.intern(std::move(data.path_map));
    // insert_or_assign makes a later entry with the same id replace the earlier one.
    entities.insert_or_assign(std::move(id), std::move(data));
  }
  return entities;
}

}  // namespace

Decoded<EntityData> read_entity_data(Reader& reader) {
  Item item = TRY(reader.next());
  // The form is chosen by container type. Anything else, such as the integer 5, fails with
  // "expected struct EntityData".
  if (item.type != Item::Type::Array && item.type != Item::Type::Map) {
    return Unexpected(platform::msgpack::invalid_type_for(reader, item, kEntityDataExpected));
  }
  // The guard is entered once here, before the dispatch, so either form counts the entity's
  // container as one level.
  auto guard = TRY(DepthGuard::enter(reader));
  if (item.type == Item::Type::Array) return read_array_form(reader, item.length);
  return read_map_form(reader, item.length);
}

Result<EntityMap> read_tape_header(platform::ByteSource& decompressed) {
  Reader reader(decompressed);
  // Only the leading map is consumed. Whatever follows it in the stream is never read.
  return TRY(read_header_map(reader));
}

Result<EntityMap> read_tape_header_file(const std::string& path) {
  platform::FileSource file = TRY(platform::FileSource::open(path));
  // The decompressing source takes ownership of the file source. A failure to open the file or to
  // create the stream returns early.
  auto stream = TRY(platform::zstd::DecompressingSource::create(std::make_unique<platform::FileSource>(std::move(file))));
  // Read and decompression failures show up only later, while the map is being decoded.
  return read_tape_header(*stream);
}

}  // namespace tovrel::entity_store
