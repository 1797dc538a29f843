/*
 * Decodes a GameDate from MessagePack, either as the array [day, season, tournament] or as a map
 * keyed by field names or field numbers, and gives GameDate a JSON form and a hash. read_game_date
 * accepts only an array or a map, enters a DepthGuard, and dispatches to read_array_form or
 * read_map_form. Both forms read day and season through read_i32 and the tournament through
 * read_optional_i32, so the same range checks and error texts apply whichever form a file uses.
 */
#include "tovrel_lib/src/entity_store/game_date.h"

#include <array>
#include <functional>
#include <string_view>

#include "platform/msgpack/struct_fields.h"
#include "platform/msgpack/typed.h"

namespace tovrel {

namespace {

using platform::Expected;
using platform::Unexpected;
using platform::msgpack::DecodeError;
using platform::msgpack::DepthGuard;
using platform::msgpack::Item;
using platform::msgpack::Reader;

constexpr const char* kExpectedStruct = "struct GameDate";
constexpr const char* kExpectedStructLength = "struct GameDate with 3 elements";
constexpr std::uint32_t kFieldCount = 3;

enum class Field { Day, Season, Tournament };
// Names are in the order of Field, so the index that read_struct_map passes to read_field converts
// straight to a Field.
constexpr std::array<std::string_view, kFieldCount> kFieldNames = {"day", "season", "tournament"};
constexpr std::size_t kRequiredFields = 2;  // day and season

Expected<std::int32_t, DecodeError> read_i32(Reader& reader) {
  // The range check makes the cast below exact; for example 4294967296 fails with "expected i32"
  // instead of truncating.
  std::int64_t value = TRY(platform::msgpack::read_signed(reader, INT32_MIN, INT32_MAX, "i32"));
  return static_cast<std::int32_t>(value);
}

// nil means absent; anything else must be an i32.
Expected<std::optional<std::int32_t>, DecodeError> read_optional_i32(Reader& reader) {
  Item item = TRY(reader.next());
  if (item.type == Item::Type::Nil) return std::optional<std::int32_t>();
  // A non-integer is refused by type before any range check, so its message reports a type error
  // rather than a value error.
  if (!item.is_integer()) return Unexpected(platform::msgpack::invalid_type_for(reader, item, "i32"));
  std::int64_t value = TRY(platform::msgpack::item_signed(reader, item, INT32_MIN, INT32_MAX, "i32"));
  return std::optional<std::int32_t>(static_cast<std::int32_t>(value));
}

Expected<GameDate, DecodeError> read_array_form(Reader& reader, const Item& item) {
  // Short and long arrays give different errors: 2 elements report "invalid length 2, expected
  // struct GameDate with 3 elements".
  if (item.length < kFieldCount) return Unexpected(DecodeError::invalid_length(item.length, kExpectedStructLength));
  if (item.length > kFieldCount) return Unexpected(DecodeError::length_mismatch(kFieldCount));
  GameDate date;
  date.day = TRY(read_i32(reader));
  date.season = TRY(read_i32(reader));
  date.tournament = TRY(read_optional_i32(reader));
  return date;
}

// Keys name fields as the shared struct-field reader describes; `tournament`
// may be missing (or nil).
Expected<GameDate, DecodeError> read_map_form(Reader& reader, const Item& item) {
  GameDate date;
  auto read_field = [&](std::size_t field) -> Expected<void, DecodeError> {
    switch (static_cast<Field>(field)) {
      case Field::Day: date.day = TRY(read_i32(reader)); break;
      case Field::Season: date.season = TRY(read_i32(reader)); break;
      case Field::Tournament: date.tournament = TRY(read_optional_i32(reader)); break;
    }
    return {};
  };
  TRY(platform::msgpack::read_struct_map(reader, item.length, kFieldNames, kRequiredFields, read_field));
  return date;
}

}  // namespace

platform::json::Json GameDate::to_json() const {
  platform::json::Json object = platform::json::Json::object();
  object["day"] = day;
  object["season"] = season;
  if (tournament) object["tournament"] = *tournament;
  return object;
}

std::size_t GameDateHash::operator()(const GameDate& date) const noexcept {
  // Day goes in the high 32 bits and season in the low 32, both first made unsigned so a negative
  // value cannot sign-extend over the other. For example, day 3 and season 12 pack to
  // 0x000000030000000C.
  std::uint64_t packed = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(date.day)) << 32) |
                         static_cast<std::uint32_t>(date.season);
  std::size_t hash = std::hash<std::uint64_t>{}(packed);
  // The +1 keeps a tournament whose hash is 0 apart from an absent tournament, which contributes
  // 0.
  std::size_t extra = date.tournament ? std::hash<std::int64_t>{}(*date.tournament) + 1 : 0;
  // Mixes the tournament part into the day/season hash with shifts and an odd constant, so that
  // both parts affect every result.
  return hash ^ (extra + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2));
}

Expected<GameDate, DecodeError> read_game_date(Reader& reader, const Item& item) {
  if (item.type != Item::Type::Array && item.type != Item::Type::Map)
    return Unexpected(platform::msgpack::invalid_type_for(reader, item, kExpectedStruct));
  DepthGuard guard = TRY(DepthGuard::enter(reader));
  // The guard stays held while the chosen form reader reads the nested fields.
  if (item.type == Item::Type::Array) return read_array_form(reader, item);
  return read_map_form(reader, item);
}

}  // namespace tovrel
