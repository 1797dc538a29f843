#include "player/src/api/v1/game_filters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrel::player::api::v1 {
namespace {

// The walk over the whole index that a season filter must reproduce: every
// date the filter admits, in the index's own order, cut at the limit.
std::vector<const GameEntry*> whole_index_walk(const DatesIndex& index, const DateKeyFilter& filter,
                                               std::optional<std::uint64_t> limit) {
  std::vector<const GameEntry*> entries;
  for (const auto& [date, games] : index) {
    if (!filter.admits(date)) continue;
    for (const GameEntry& entry : games) {
      if (limit && entries.size() >= *limit) return entries;
      entries.push_back(&entry);
    }
  }
  return entries;
}

// Enough dates over a few seasons that the hash map's order interleaves them,
// some with several games and some with none.
DatesIndex many_dates() {
  DatesIndex index;
  for (std::int32_t season = 0; season < 4; ++season) {
    for (std::int32_t day = 0; day < 40; ++day) {
      std::optional<std::int32_t> tournament;
      if (day % 7 == 3) tournament = day % 2;
      std::vector<GameEntry>& games = index[GameDate{day, season, tournament}];
      for (std::int32_t game = 0; game < day % 3; ++game)
        games.push_back(GameEntry{std::to_string(season) + "/" + std::to_string(day) + "/" + std::to_string(game),
                                  std::nullopt, std::nullopt});
    }
  }
  return index;
}

TEST(ExaminedEntries, ASeasonVisitsTheSameEntriesInTheSameOrderAsTheWholeIndex) {
  const DatesIndex index = many_dates();
  const SeasonDates seasons = group_dates_by_season(index);
  const std::vector<DateKeyFilter> filters = {
      {std::nullopt, std::nullopt, 2},  {std::nullopt, 5, 1}, {1, std::nullopt, 3},
      {0, 3, 0},                        {std::nullopt, std::nullopt, 9},  // a season the index lacks
      {std::nullopt, std::nullopt, std::nullopt}, {std::nullopt, 4, std::nullopt},
  };
  const std::vector<std::optional<std::uint64_t>> limits = {std::nullopt, 0, 1, 7, 40, 1000};
  for (std::size_t f = 0; f < filters.size(); ++f) {
    for (const auto& limit : limits) {
      EXPECT_EQ(examined_entries(index, seasons, filters[f], limit), whole_index_walk(index, filters[f], limit))
          << "filter " << f << ", limit " << (limit ? std::to_string(*limit) : "none");
    }
  }
  EXPECT_FALSE(examined_entries(index, seasons, filters[0], std::nullopt).empty());
}

}  // namespace
}  // namespace tovrel::player::api::v1
