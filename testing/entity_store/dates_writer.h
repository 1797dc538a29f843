// Writes a games-by-date index file for tests, the demo archive and
// benchmarks: a Zstandard-compressed MessagePack map from game date to the
// date's game entries [game id, start or nil, end or nil].
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testing_entity_store {

// How a game date key is written.
enum class DateKeyForm {
  Array,        // [day, season, tournament-or-nil]
  MapNames,     // {"day":..,"season":..[,"tournament":..]}
  MapNumbers,   // {0:..,1:..[,2:..]}
};

struct IndexedGame {
  std::string id;
  std::optional<std::string> start;  // RFC 3339 text, written as it is
  std::optional<std::string> end;
};

struct IndexedDate {
  std::int32_t day = 0;
  std::int32_t season = 0;
  std::optional<std::int32_t> tournament;
  std::vector<IndexedGame> games;
  DateKeyForm form = DateKeyForm::Array;
};

std::vector<std::uint8_t> dates_index_msgpack(const std::vector<IndexedDate>& dates);
// Writes the compressed index to `path` (name it "<x>.dates.riv.<n>").
void write_dates_index(const std::string& path, const std::vector<IndexedDate>& dates);

}  // namespace testing_entity_store
