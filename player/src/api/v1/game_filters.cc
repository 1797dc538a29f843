/*
 * Reads query date-times and the start-time window, tests game date keys against the listing
 * filters, and collects the index entries a listing examines. read_start_window reads `before` and
 * then `after`, and TRY returns the first failure. examined_entries walks either one season's
 * dates or the whole index, sharing one lambda that stops at the limit.
 */
#include "player/src/api/v1/game_filters.h"

namespace tovrel::player::api::v1 {

platform::Expected<platform::time::UtcDateTime, InternalFailure> read_query_date_time(std::string_view key,
                                                                                      std::string_view text) {
  auto parsed = read_date_time("query value `" + std::string(key) + "`", text);
  if (!parsed) return platform::Unexpected(InternalFailure{std::move(parsed).error()});
  return *parsed;
}

platform::Expected<StartWindow, InternalFailure> read_start_window(const std::optional<std::string>& before,
                                                                   const std::optional<std::string>& after) {
  StartWindow window;
  if (before) window.before = TRY(read_query_date_time("before", *before));
  if (after) window.after = TRY(read_query_date_time("after", *after));
  return window;
}

bool StartWindow::admits(const std::optional<platform::time::UtcDateTime>& start) const {
  // Both comparisons are strict, so a start equal to `after` or `before` still passes.
  return !start || !(*start < after || (before && *before < *start));
}

bool DateKeyFilter::admits(const GameDate& date) const {
  if (tournament && date.tournament != tournament) return false;
  if (day && date.day != *day) return false;
  if (season && date.season != *season) return false;
  return true;
}

std::vector<const GameEntry*> examined_entries(const DatesIndex& index, const SeasonDates& seasons,
                                               const DateKeyFilter& filter, std::optional<std::uint64_t> limit) {
  std::vector<const GameEntry*> entries;
  // False once the limit is reached.
  auto examine = [&](const DatesIndex::value_type& date) {
    if (!filter.admits(date.first)) return true;
    for (const GameEntry& entry : date.second) {
      // The check runs before each push, so a date can be cut partway; with limit 3 and two dates
      // of two entries each, 2 + 1 entries are kept. Returning false also ends the outer walk.
      if (limit && entries.size() >= *limit) return false;
      entries.push_back(&entry);
    }
    return true;
  };
  if (filter.season) {
    auto season = seasons.find(*filter.season);
    // An unknown season gives an empty list without walking the index.
    if (season == seasons.end()) return entries;
    for (const DatesIndex::value_type* date : season->second) {
      if (!examine(*date)) break;
    }
    return entries;
  }
  for (const auto& date : index) {
    if (!examine(date)) break;
  }
  return entries;
}

}  // namespace tovrel::player::api::v1
