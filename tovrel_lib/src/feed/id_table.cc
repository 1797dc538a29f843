/*
 * Reads the id table: a MessagePack array whose first four elements are decoded in fixed order.
 * They fill the team, player and game UUID maps and the phase-start map. Each map is read entry by
 * entry, with every integer range-checked before it is narrowed. A DepthGuard is held for the span
 * of each nested level. The first shape, range or I/O error is returned as a DecodeError, and no
 * partial table comes back.
 */
#include "tovrel_lib/src/feed/id_table.h"

#include <string>

#include "platform/msgpack/reader.h"
#include "platform/msgpack/typed.h"
#include "tovrel_lib/src/feed/table_reading.h"

namespace tovrel::feed {
namespace {

using platform::Expected;
using platform::Unexpected;
using platform::Uuid;
using platform::msgpack::DecodeError;
using platform::msgpack::DepthGuard;
using platform::msgpack::Item;
using platform::msgpack::Reader;

constexpr std::uint32_t kIdTableElements = 4;
constexpr char kUuidExpected[] = "16 bytes";

// Only a bin of exactly 16 bytes is accepted; text or any other type fails with "16 bytes" as the
// expected words.
Expected<Uuid, DecodeError> read_uuid_key(Reader& reader) {
  Item item = TRY(reader.next());
  if (item.type != Item::Type::Bin) return Unexpected(platform::msgpack::invalid_type_for(reader, item, kUuidExpected));
  if (item.length != Uuid::kSize) {
    // The wrong-length payload is skipped first, so the reader stands after the whole value when
    // the length error is returned.
    TRY(reader.skip_payload(item.length));
    return Unexpected(DecodeError::invalid_length(item.length, kUuidExpected));
  }
  std::vector<std::uint8_t> raw = TRY(reader.read_bytes(item.length));
  return Uuid::from_bytes(std::span<const std::uint8_t, Uuid::kSize>(raw.data(), Uuid::kSize));
}

template <typename Index>
Expected<IdMap<Index>, DecodeError> read_id_map(Reader& reader, std::uint64_t max, const char* index_name) {
  std::uint32_t entries = TRY(read_map_header(reader));
  DepthGuard guard = TRY(DepthGuard::enter(reader));
  // The count comes from the file, so it only bounds the loop.
  std::vector<std::pair<Uuid, Index>> pairs;
  for (std::uint32_t i = 0; i < entries; ++i) {
    Uuid uuid = TRY(read_uuid_key(reader));
    std::uint64_t index = TRY(platform::msgpack::read_unsigned(reader, max, index_name));
    // read_unsigned has already bounded the value by max, so the cast cannot truncate: with max
    // 255, a value of 256 fails as "invalid value: integer `256`, expected u8".
    pairs.emplace_back(uuid, static_cast<Index>(index));
  }
  // The pairs stay in file order, so from_pairs can let the later of repeated UUIDs or indices
  // win.
  return IdMap<Index>::from_pairs(pairs);
}

Expected<PhaseStarts, DecodeError> read_phase_starts(Reader& reader) {
  constexpr std::uint32_t kKeySize = 2;
  std::uint32_t entries = TRY(read_map_header(reader));
  DepthGuard guard = TRY(DepthGuard::enter(reader));
  PhaseStarts starts;
  for (std::uint32_t i = 0; i < entries; ++i) {
    // A key array of any other length is refused as "a tuple of size 2".
    std::uint32_t key_length = TRY(read_tuple_header(reader, kKeySize));
    if (key_length != kKeySize) return Unexpected(DecodeError::invalid_length(key_length, "a tuple of size 2"));
    std::int64_t season = 0;
    std::uint64_t phase = 0;
    {
      DepthGuard key_guard = TRY(DepthGuard::enter(reader));
      // Season must lie in -128..127 and phase in 0..255, so the narrowing casts below keep the
      // values. Example: key [-1, 2] with value 256 records start 256 for season -1, phase 2.
      season = TRY(platform::msgpack::read_signed(reader, INT8_MIN, INT8_MAX, "i8"));
      phase = TRY(platform::msgpack::read_unsigned(reader, UINT8_MAX, "u8"));
    }
    std::uint64_t start = TRY(platform::msgpack::read_unsigned(reader, UINT32_MAX, "u32"));
    starts.set(static_cast<std::int8_t>(season), static_cast<std::uint8_t>(phase), static_cast<std::uint32_t>(start));
  }
  return starts;
}

}  // namespace

Expected<IdTable, DecodeError> read_id_table(platform::ByteSource& source) {
  Reader reader(source);
  // Only the header is checked: elements past the fourth, and any bytes after the array, are never
  // read.
  TRY(read_tuple_header(reader, kIdTableElements));
  DepthGuard guard = TRY(DepthGuard::enter(reader));
  IdTable table;
  // These reads follow the array's element order; reordering them would decode each map into the
  // wrong field.
  table.teams = TRY(read_id_map<std::uint8_t>(reader, UINT8_MAX, "u8"));
  table.players = TRY(read_id_map<std::uint16_t>(reader, UINT16_MAX, "u16"));
  table.games = TRY(read_id_map<std::uint16_t>(reader, UINT16_MAX, "u16"));
  table.phase_starts = TRY(read_phase_starts(reader));
  return table;
}

}  // namespace tovrel::feed
