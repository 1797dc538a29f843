// The games-by-date index file: which games were played on each game date,
// and when each started and ended.
//
// File layout: one Zstandard stream (one or more frames, no dictionary)
// whose decompressed bytes begin with one MessagePack map; bytes after it are
// not read.
//   key:   a GameDate (array or map form, see game_date.h)
//   value: an array of game entries, each an array of exactly three elements:
//          [game id (str, or bin holding UTF-8),
//           start (nil or RFC 3339 text),
//           end   (nil or RFC 3339 text)]
// A key that occurs twice: the later entry replaces the earlier one.
// The file is decoded while it is decompressed; it is never held whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/msgpack/reader.h"
#include "platform/time/datetime.h"
#include "tovrel_lib/src/entity_store/game_date.h"
#include "tovrel_lib/src/err.h"

namespace tovrel {

struct GameEntry {
  std::string game_id;
  std::optional<platform::time::UtcDateTime> start;
  std::optional<platform::time::UtcDateTime> end;
};

using DatesIndex = std::unordered_map<GameDate, std::vector<GameEntry>, GameDateHash>;

// The dates of each season, each season's dates in the index's iteration
// order, so that a listing of one season visits its own dates instead of
// every date of the index. Points into the index it was made from, which
// must outlive it unchanged (moving the index keeps its entries in place).
using SeasonDates = std::unordered_map<std::int32_t, std::vector<const DatesIndex::value_type*>>;

SeasonDates group_dates_by_season(const DatesIndex& index);

// Opens, decompresses and decodes the dates index file. Open and set-up
// failures are IOError; everything met while decoding is MsgPackError.
Result<DatesIndex> read_dates_index(const std::string& path);

// Decodes an index from an already decompressed byte stream.
platform::Expected<DatesIndex, platform::msgpack::DecodeError> decode_dates_index(platform::msgpack::Reader& reader);

}  // namespace tovrel
