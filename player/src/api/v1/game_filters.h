// Values of the v1 queries that the routes read themselves, after the form:
// date-times, the start-time window, and the walk over the games-by-date
// index that the games and game updates listings share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/time/datetime.h"
#include "player/src/api/common/request_values.h"
#include "tovrel_lib/src/entity_store/dates_index.h"
#include "tovrel_lib/src/err.h"

namespace tovrel::player::api::v1 {

// The entity type holding every version of every game.
inline constexpr const char* kGameUpdatesType = "game_updates";

// 1970-01-01T00:00:00Z: the lower bound when a query gives no `after`.
inline constexpr platform::time::UtcDateTime kUnixEpoch{};

// An RFC 3339 date-time (with its offset) in UTC, to the nanosecond. Text
// that does not parse is an internal failure naming the query key.
platform::Expected<platform::time::UtcDateTime, InternalFailure> read_query_date_time(std::string_view key,
                                                                                      std::string_view text);

// The window of start times that the `after` and `before` values choose: a
// game whose start time is known passes when it lies in [after, before]
// (unbounded above without `before`); a game without start time always
// passes.
struct StartWindow {
  platform::time::UtcDateTime after = kUnixEpoch;
  std::optional<platform::time::UtcDateTime> before;

  bool admits(const std::optional<platform::time::UtcDateTime>& start) const;
};

// Reads the window from the query's texts, `before` first, so that its
// failure is the one reported when both do not parse.
platform::Expected<StartWindow, InternalFailure> read_start_window(const std::optional<std::string>& before,
                                                                   const std::optional<std::string>& after);

// The date-key filters of the games listings; a given value must equal the
// key's field. A key without tournament never passes a `tournament` filter.
struct DateKeyFilter {
  std::optional<std::int32_t> tournament;
  std::optional<std::int32_t> day;
  std::optional<std::int32_t> season;

  bool admits(const GameDate& date) const;
};

// The index entries that a listing examines: the entries of every date the
// filter admits, dates in the index's iteration order and each date's entries
// in stored order, cut after the first `limit` (all when absent). The limit
// is counted before any other test, so a rejected entry still uses a place.
// A filter naming a season visits only that season's dates (`seasons`, made
// from `index`), in the same order.
std::vector<const GameEntry*> examined_entries(const DatesIndex& index, const SeasonDates& seasons,
                                               const DateKeyFilter& filter, std::optional<std::uint64_t> limit);

}  // namespace tovrel::player::api::v1
