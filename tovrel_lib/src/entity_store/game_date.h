// GameDate: a game's calendar position (day, season, optional tournament),
// the key of the games-by-date index.
//
// MessagePack forms read from the dates index file:
//   - an array of exactly three elements: day, season, tournament-or-nil;
//   - a map keyed by field names ("day", "season", "tournament" as str or
//     bin) or field numbers (unsigned 0, 1, 2); other names and numbers are
//     skipped with their values; tournament may be nil or absent.
// Each number may use any integer encoding whose value fits 32 signed bits.
//
// JSON form: {"day":d,"season":s} plus "tournament":t when present.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/core/expected.h"
#include "platform/json/json.h"
#include "platform/msgpack/reader.h"

namespace tovrel {

struct GameDate {
  std::int32_t day = 0;
  std::int32_t season = 0;
  std::optional<std::int32_t> tournament;

  friend bool operator==(const GameDate&, const GameDate&) = default;

  platform::json::Json to_json() const;
};

struct GameDateHash {
  std::size_t operator()(const GameDate& date) const noexcept;
};

// Reads a GameDate whose item header was just read.
platform::Expected<GameDate, platform::msgpack::DecodeError> read_game_date(platform::msgpack::Reader& reader,
                                                                            const platform::msgpack::Item& item);

}  // namespace tovrel
