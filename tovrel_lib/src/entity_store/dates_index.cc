/*
 * Decodes the games-by-date index. read_dates_index opens the file, wraps it in a Zstandard
 * decompressing source and hands a MessagePack reader to decode_dates_index. That function reads
 * one top-level map, keys through read_game_date and values through read_entries and read_entry.
 * Each nested array or map is read under a DepthGuard held until its reader returns, and the first
 * failure at any level is passed straight up through TRY. group_dates_by_season then builds a
 * per-season view of pointers into the finished index.
 */
#include "tovrel_lib/src/entity_store/dates_index.h"

#include <memory>

#include "platform/io/file.h"
#include "platform/msgpack/typed.h"
#include "platform/msgpack_time/datetime_value.h"
#include "platform/zstd/zstd.h"

namespace tovrel {

namespace {

using platform::Expected;
using platform::Unexpected;
using platform::msgpack::DecodeError;
using platform::msgpack::DepthGuard;
using platform::msgpack::Item;
using platform::msgpack::Reader;

constexpr std::uint32_t kEntryFields = 3;
constexpr const char* kExpectedEntry = "a tuple of size 3";

// Only nil gives an absent time; any other item, an integer included, goes to item_rfc3339_value,
// which decides whether it is an acceptable time.
Expected<std::optional<platform::time::UtcDateTime>, DecodeError> read_optional_time(Reader& reader) {
  Item item = TRY(reader.next());
  if (item.type == Item::Type::Nil) return std::optional<platform::time::UtcDateTime>();
  return std::optional<platform::time::UtcDateTime>(TRY(platform::msgpack::item_rfc3339_value(reader, item)));
}

Expected<GameEntry, DecodeError> read_entry(Reader& reader) {
  Item item = TRY(reader.next());
  if (item.type != Item::Type::Array) return Unexpected(platform::msgpack::invalid_type_for(reader, item, kExpectedEntry));
  DepthGuard guard = TRY(DepthGuard::enter(reader));
  // Too few and too many elements are reported differently: a 2-element entry gives "invalid
  // length 2", a 4-element one a mismatch against 3.
  if (item.length < kEntryFields) return Unexpected(DecodeError::invalid_length(item.length, kExpectedEntry));
  if (item.length > kEntryFields) return Unexpected(DecodeError::length_mismatch(kEntryFields));
  GameEntry entry;
  entry.game_id = TRY(platform::msgpack::read_text(reader));
  entry.start = TRY(read_optional_time(reader));
  entry.end = TRY(read_optional_time(reader));
  return entry;
}

Expected<std::vector<GameEntry>, DecodeError> read_entries(Reader& reader) {
  Item item = TRY(reader.next());
  if (item.type != Item::Type::Array) return Unexpected(platform::msgpack::invalid_type_for(reader, item, "a sequence"));
  DepthGuard guard = TRY(DepthGuard::enter(reader));
  std::vector<GameEntry> entries;
  // The reserve is capped at 4096, so a length the input claims (up to 2^32 - 1) cannot force a
  // large allocation before any entry is read; longer lists still grow as entries are pushed.
  entries.reserve(std::min<std::uint32_t>(item.length, 4096));
  for (std::uint32_t i = 0; i < item.length; ++i) entries.push_back(TRY(read_entry(reader)));
  return entries;
}

}  // namespace

Expected<DatesIndex, DecodeError> decode_dates_index(Reader& reader) {
  Item top = TRY(reader.next());
  if (top.type != Item::Type::Map) return Unexpected(platform::msgpack::invalid_type_for(reader, top, "a map"));
  DepthGuard guard = TRY(DepthGuard::enter(reader));
  DatesIndex index;
  for (std::uint32_t i = 0; i < top.length; ++i) {
    Item key_item = TRY(reader.next());
    GameDate date = TRY(read_game_date(reader, key_item));
    // The key is read before its value, and insert_or_assign lets a later duplicate date replace
    // the earlier date's entries.
    index.insert_or_assign(date, TRY(read_entries(reader)));
  }
  return index;
}

Result<DatesIndex> read_dates_index(const std::string& path) {
  auto file = TRY(platform::FileSource::open(path));
  auto stream = TRY(platform::zstd::DecompressingSource::create(std::make_unique<platform::FileSource>(std::move(file))));
  Reader reader(*stream);
  return TRY(decode_dates_index(reader));
}

SeasonDates group_dates_by_season(const DatesIndex& index) {
  SeasonDates seasons;
  // Stores the address of each index element, so the result is only usable while that index is
  // alive and unchanged.
  for (const auto& date : index) seasons[date.first.season].push_back(&date);
  return seasons;
}

}  // namespace tovrel
