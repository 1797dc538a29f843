// The small league season that the demo archive records: eight teams in two
// subleagues of two divisions, their players and stadiums, ten days of
// regular-season games (one game day an hour, as the real game ran them),
// then a two-round postseason between the four best teams. The model is
// plain data; demo_archive.cc turns it into tapes, the dates index and the
// event feed, so all three tell the same story.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testing_demo {

// Season 12 as players counted it (numbered from 0 in the archive).
inline constexpr int kDemoSeason = 11;
inline constexpr int kRegularDays = 10;
inline constexpr int kPostseasonDays = 4;  // semifinals on days 10-11, finals on days 12-13
inline constexpr int kDaysInSeason = kRegularDays + kPostseasonDays;
// Day 0 begins at 2021-03-01T16:00:00Z; each later day an hour after.
inline constexpr std::uint32_t kFirstDayStart = 1614614400;
inline constexpr std::uint32_t kDaySeconds = 3600;
// Games start this long after their day begins; half-innings are a minute apart.
inline constexpr std::uint32_t kGameStartDelay = 10;
inline constexpr std::uint32_t kHalfInningSeconds = 60;

constexpr std::uint32_t day_start(int day) { return kFirstDayStart + static_cast<std::uint32_t>(day) * kDaySeconds; }
// Half an hour after the last regular-season day begins (its games are
// over), the semifinals are drawn up; half an hour after the second
// semifinal day begins, the final.
inline constexpr std::uint32_t kSemifinalsDrawn = day_start(kRegularDays - 1) + kDaySeconds / 2;
inline constexpr std::uint32_t kFinalDrawn = day_start(kRegularDays + 1) + kDaySeconds / 2;

struct DemoPlayer {
  std::string id;
  std::string name;
  int team = 0;
  bool pitcher = false;
};

struct DemoTeam {
  std::string id;
  std::string location;
  std::string nickname;
  std::string shorthand;
  std::string emoji;
  std::string color;
  std::string stadium_id;
  int subleague = 0;
  int division = 0;  // 0..3
  std::vector<int> lineup;    // player indices
  std::vector<int> rotation;  // player indices
};

struct HalfInning {
  int inning = 0;  // from 0
  bool top = true;
  int runs = 0;
  std::optional<int> home_run_by;  // player index, when a home run scored
  std::uint32_t time = 0;
};

struct DemoGame {
  std::string id;
  int index = 0;  // position in DemoWorld::games, also its feed game index
  int day = 0;
  bool postseason = false;
  int home = 0;  // team indices
  int away = 0;
  int home_pitcher = 0;  // player indices
  int away_pitcher = 0;
  int weather = 1;
  int series_index = 1;
  int series_length = 1;
  // First version: the game is listed, not started. Games are listed when the
  // day before begins (so they show as tomorrow's), or when their teams are known.
  std::uint32_t pregame = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::vector<HalfInning> halves;
  int home_score = 0;
  int away_score = 0;

  int winner() const { return home_score > away_score ? home : away; }
  int loser() const { return home_score > away_score ? away : home; }
};

struct DemoMatchup {
  std::string id;
  int round = 0;
  int home = 0;  // the higher seed
  int away = 0;
  int home_seed = 0;  // from 0
  int away_seed = 0;
  std::vector<int> games;  // game indices, in day order
};

struct DemoWorld {
  std::vector<DemoTeam> teams;
  std::vector<DemoPlayer> players;
  std::vector<DemoGame> games;  // in day order
  std::vector<int> seeds;       // team indices by final regular-season standing
  std::vector<DemoMatchup> matchups;  // semifinals 0 and 1, final 2
  int champion = 0;

  std::string league_id, subleague_ids[2], division_ids[4], tiebreakers_id, season_id, standings_id;
  std::string playoffs_id, round_ids[2], boss_fight_id;
  std::vector<std::string> library_story_ids;
};

DemoWorld make_demo_world();

// Regular-season wins of each team after the games that ended at or before `time`.
std::vector<int> wins_at(const DemoWorld& world, std::uint32_t time);

}  // namespace testing_demo
