/*
 * Reads v1 query values: RFC 3339 date-times whose failure names the key, comma-separated lists,
 * and a date filter that drives a walk over the games-by-date index.
 */
#include "player/src/api/v1/query_values.h"

namespace tovrel::player::api::v1 {

platform::Expected<platform::time::UtcDateTime, InternalFailure> read_query_date_time(std::string_view key,
                                                                                      std::string_view text) {
  auto parsed = platform::time::parse_rfc3339(text);
  if (!parsed) {
    return platform::Unexpected(InternalFailure{"query value `" + std::string(key) +
                                                "` is not an RFC 3339 date-time: " + parsed.error()});
  }
  return *parsed;
}

// Converts the seconds through a 64-bit unsigned value and keeps its low 32 bits.
std::uint32_t store_seconds(const platform::time::UtcDateTime& time) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(time.seconds));
}

// Empty pieces are kept: "a,,b" gives "a", "", "b", and "" gives one empty piece.
std::vector<std::string> split_at_commas(std::string_view text) {
  std::vector<std::string> pieces;
  while (true) {
    std::size_t comma = text.find(',');
    pieces.emplace_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return pieces;
    text.remove_prefix(comma + 1);
  }
}

// Each unset field admits any date, and each set field must equal the date's.
bool DateKeyFilter::admits(const GameDate& date) const {
  if (tournament && date.tournament != tournament) return false;
  if (day && date.day != *day) return false;
  if (season && date.season != *season) return false;
  return true;
}

std::vector<const GameEntry*> examined_entries(const DatesIndex& index, const DateKeyFilter& filter,
                                               std::optional<std::uint64_t> limit) {
  std::vector<const GameEntry*> entries;
  for (const auto& [date, games] : index) {
    if (!filter.admits(date)) continue;
    for (const GameEntry& entry : games) {
      // The limit counts game entries, not dates, and is checked before each push. A limit of 0
      // gives nothing, and a limit of 3 over dates of two games each stops after the second date's
      // first game.
      if (limit && entries.size() >= *limit) return entries;
      entries.push_back(&entry);
    }
  }
  return entries;
}

}  // namespace tovrel::player::api::v1
