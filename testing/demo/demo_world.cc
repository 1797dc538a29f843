/*
 * Builds the whole demo season from one seeded Random: fixed ids from named_uuid, eight teams of
 * fourteen players each, ten regular-season days of round-robin games, then seeded two-game
 * semifinals and a two-game final. Each game is scheduled by add_game and then simulated at once
 * by play, which fills in its half-innings and scores. wins_at ranks the teams from games that
 * have already ended. Every random draw comes from the same generator in a fixed order, so adding,
 * removing or reordering a draw changes every later weather, run and home-run result.
 */
#include "testing/demo/demo_world.h"

#include <algorithm>
#include <numeric>

#include "testing/demo/generated_values.h"

namespace testing_demo {

namespace {

struct TeamName {
  const char* location;
  const char* nickname;
  const char* shorthand;
  const char* emoji;
  const char* color;
};

// make_demo_world reads entries 0 to kTeams - 1 by team number, so team t takes row t and the
// table needs at least kTeams rows.
constexpr TeamName kTeamNames[] = {
    {"Harbor", "Herons", "HRN", "0x1F426", "#2a6f97"},   {"Mesa", "Moths", "MTH", "0x1F98B", "#bc6c25"},
    {"Tundra", "Tortoises", "TRT", "0x1F422", "#52796f"}, {"Lakeside", "Lanterns", "LNT", "0x1F3EE", "#e9c46a"},
    {"Canyon", "Comets", "CMT", "0x2604", "#9d0208"},     {"Prairie", "Pilots", "PLT", "0x2708", "#6d597a"},
    {"Bayou", "Beacons", "BCN", "0x1F4A1", "#3a86ff"},    {"Summit", "Sparrows", "SPR", "0x1F3D4", "#8ac926"},
};
constexpr int kTeams = 8;
// Each team gets kLineupSize batters followed by kRotationSize pitchers, fourteen players in all,
// appended one after another to world.players.
constexpr int kLineupSize = 9;
constexpr int kRotationSize = 5;

// make_demo_world indexes these tables with fixed moduli 24 and 20, so their lengths must stay at
// those sizes.
constexpr const char* kFirstNames[] = {"Ada",  "Bram", "Cleo", "Dov",  "Edda", "Finn", "Gus",  "Hana",
                                       "Ivo",  "Juno", "Kit",  "Lior", "Mira", "Nell", "Otto", "Pia",
                                       "Quin", "Rhea", "Sol",  "Tove", "Uma",  "Vik",  "Wren", "Yara"};
constexpr const char* kLastNames[] = {"Abernathy", "Brightwater", "Castellano", "Dunmore",   "Everly",
                                      "Fairweather", "Galloway",  "Holloway",   "Ingram",    "Jessup",
                                      "Kettering", "Lindqvist",   "Marchetti",  "Northcott", "Okafor",
                                      "Pemberton", "Quill",       "Ravensworth", "Saltonstall", "Thorne"};

// The circle method: round `r` of a round robin between 8 teams.
std::vector<std::pair<int, int>> pairings(int round) {
  std::vector<int> circle(kTeams);
  std::iota(circle.begin(), circle.end(), 0);
  // Team 0 stays fixed while the other seven rotate left by round % 7, and pairs are read from
  // both ends inward. Round 1 gives 0,2,3,4,5,6,7,1, so the pairs are 0-1, 2-7, 3-6 and 4-5. Round
  // 7 repeats round 0, so the ten regular days play rounds 0 to 6 and then 0 to 2 again.
  std::rotate(circle.begin() + 1, circle.begin() + 1 + (round % (kTeams - 1)), circle.end());
  std::vector<std::pair<int, int>> pairs;
  for (int i = 0; i < kTeams / 2; ++i) pairs.emplace_back(circle[i], circle[kTeams - 1 - i]);
  return pairs;
}

// Maps a roll from 0 to 99 to runs: 0-61 give none (62%), 62-87 give one (26%), 88-96 give two
// (9%) and 97-99 give three (3%).
int runs_in_half(Random& random) {
  std::uint32_t roll = random.below(100);
  if (roll < 62) return 0;
  if (roll < 88) return 1;
  if (roll < 97) return 2;
  return 3;
}

// Clears and refills the game's halves, so it may run on a game again. It reads the batting team's
// lineup from world, so the teams must be built first.
void play(DemoGame& game, const DemoWorld& world, Random& random, std::optional<int> forced_winner) {
  game.halves.clear();
  game.home_score = game.away_score = 0;
  std::uint32_t time = game.start;
  for (int inning = 0; inning < 9; ++inning) {
    for (bool top : {true, false}) {
      // The clock advances before each half, so the first half is stamped start + 60 and the
      // eighteenth start + 1080.
      time += kHalfInningSeconds;
      // Halves are pushed top then bottom for each inning, so half h sits at index 2 * inning +
      // (top ? 0 : 1); the forced-runs step relies on this.
      HalfInning half{inning, top, runs_in_half(random), std::nullopt, time};
      const DemoTeam& batting = world.teams[static_cast<std::size_t>(top ? game.away : game.home)];
      // A scoring half gets a home run 40% of the time, credited to a batting-lineup player chosen
      // uniformly. Runs added by the forced-winner step below never create a home run.
      if (half.runs > 0 && random.chance(40))
        half.home_run_by = batting.lineup[random.below(static_cast<std::uint32_t>(batting.lineup.size()))];
      (top ? game.away_score : game.home_score) += half.runs;
      game.halves.push_back(half);
    }
  }
  // No ties, and a postseason series goes to the higher seed: the last
  // half-inning of the team that must win gets the runs it needs.
  int must_win = forced_winner.value_or(game.home);
  // Without a forced winner only a tie needs fixing, and must_win falls back to the home team.
  // With one, any result other than that team winning outright needs fixing.
  bool needs_runs = forced_winner ? game.winner() != must_win || game.home_score == game.away_score
                                  : game.home_score == game.away_score;
  if (needs_runs) {
    int& mine = must_win == game.home ? game.home_score : game.away_score;
    int theirs = must_win == game.home ? game.away_score : game.home_score;
    // Gives must_win a one-run lead: with home 3, away 5 and home forced, extra is 3, so home wins
    // 6 to 5.
    int extra = theirs - mine + 1;
    // The home team bats in the bottom of the ninth (index 17) and the away team in the top (index
    // 16), so the half's runs and the team total stay consistent.
    HalfInning& last = game.halves[must_win == game.home ? 17 : 16];
    last.runs += extra;
    mine += extra;
  }
  // The game ends half a half-inning after its last half, at start + 1110, which is well inside
  // the hour of the game's day.
  game.end = time + kHalfInningSeconds / 2;
}

// Orders team indices by wins, most first. stable_sort keeps the lower index first among equal
// wins, so wins {3, 5, 5, ...} put team 1 before team 2.
std::vector<int> standings_order(const std::vector<int>& wins) {
  std::vector<int> order(kTeams);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return wins[a] > wins[b]; });
  return order;
}

}  // namespace

// Skips postseason games even when they have ended, so the count covers regular-season games only.
// A game ending exactly at time is counted.
std::vector<int> wins_at(const DemoWorld& world, std::uint32_t time) {
  std::vector<int> wins(world.teams.size(), 0);
  for (const DemoGame& game : world.games)
    if (game.end <= time && !game.postseason) ++wins[static_cast<std::size_t>(game.winner())];
  return wins;
}

DemoWorld make_demo_world() {
  DemoWorld world;
  // Seed 12 fixes every weather, run and home-run draw below.
  Random random(12);
  world.league_id = named_uuid("league");
  for (int i = 0; i < 2; ++i) world.subleague_ids[i] = named_uuid("subleague " + std::to_string(i));
  for (int i = 0; i < 4; ++i) world.division_ids[i] = named_uuid("division " + std::to_string(i));
  world.tiebreakers_id = named_uuid("tiebreakers");
  world.season_id = named_uuid("season 11");
  world.standings_id = named_uuid("standings 11");
  world.playoffs_id = named_uuid("playoffs 11");
  for (int i = 0; i < 2; ++i) world.round_ids[i] = named_uuid("playoff round " + std::to_string(i));
  world.boss_fight_id = named_uuid("boss fight");
  for (int i = 0; i < 3; ++i) world.library_story_ids.push_back(named_uuid("library story " + std::to_string(i)));

  for (int t = 0; t < kTeams; ++t) {
    const TeamName& name = kTeamNames[t];
    DemoTeam team{named_uuid(std::string("team ") + name.nickname), name.location, name.nickname, name.shorthand,
                  name.emoji, name.color, named_uuid(std::string("stadium ") + name.nickname), t / 4, t / 2, {}, {}};
    for (int p = 0; p < kLineupSize + kRotationSize; ++p) {
      // Player indices are global: team t's player p lands at t * 14 + p, because players are
      // appended team by team.
      int index = static_cast<int>(world.players.size());
      // For team 1, player 2: first-name index (5 + 14) % 24 = 19 gives Tove, and last-name index
      // (3 + 2) % 20 = 5 gives Fairweather.
      std::string player_name = std::string(kFirstNames[(t * 5 + p * 7) % 24]) + " " + kLastNames[(t * 3 + p) % 20];
      world.players.push_back({named_uuid("player " + std::to_string(index)), player_name, t, p >= kLineupSize});
      (p < kLineupSize ? team.lineup : team.rotation).push_back(index);
    }
    world.teams.push_back(std::move(team));
  }

  // Returns a reference into world.games that the next push_back may invalidate, so each caller
  // finishes with the game before adding another. The weather draw here comes before play's draws
  // for the same game.
  auto add_game = [&](int day, int home, int away, bool postseason, int series_index, int series_length) -> DemoGame& {
    DemoGame game;
    game.index = static_cast<int>(world.games.size());
    game.id = named_uuid("game " + std::to_string(game.index));
    game.day = day;
    game.postseason = postseason;
    game.home = home;
    game.away = away;
    const auto& home_rotation = world.teams[static_cast<std::size_t>(home)].rotation;
    const auto& away_rotation = world.teams[static_cast<std::size_t>(away)].rotation;
    // Starting pitchers cycle through each rotation by day, so day 7 uses rotation slot 2.
    game.home_pitcher = home_rotation[static_cast<std::size_t>(day) % home_rotation.size()];
    game.away_pitcher = away_rotation[static_cast<std::size_t>(day) % away_rotation.size()];
    game.weather = 1 + static_cast<int>(random.below(18));
    game.series_index = series_index;
    game.series_length = series_length;
    // Day 0 games are listed half an hour before the first day begins, and the opening days of the
    // semifinals and the final at their draw times. Every other day, including days 11 and 13, is
    // listed five seconds after the previous day begins.
    if (day == 0) {
      game.pregame = day_start(0) - kDaySeconds / 2;
    } else if (day == kRegularDays) {
      game.pregame = kSemifinalsDrawn;
    } else if (day == kRegularDays + 2) {
      game.pregame = kFinalDrawn;
    } else {
      game.pregame = day_start(day - 1) + 5;
    }
    // Games of one day start a second apart, so no two feed events share a second.
    auto slot = std::count_if(world.games.begin(), world.games.end(), [day](const DemoGame& g) { return g.day == day; });
    // slot is the number of this day's games already added, so four regular games start at +10 to
    // +13 seconds.
    game.start = day_start(day) + kGameStartDelay + static_cast<std::uint32_t>(slot);
    world.games.push_back(game);
    return world.games.back();
  };

  for (int day = 0; day < kRegularDays; ++day) {
    for (auto [a, b] : pairings(day)) {
      // Alternates home field by day and by the pair's first team, so no team stays at home every
      // day.
      bool swap = (day + a) % 2 == 1;
      DemoGame& game = add_game(day, swap ? b : a, swap ? a : b, false, 1, 1);
      play(game, world, random, std::nullopt);
    }
  }

  // Postseason: the best four teams; semifinals 1 v 4 and 2 v 3, two games
  // each, then the final; the higher seed sweeps every series.
  world.seeds = standings_order(wins_at(world, day_start(kRegularDays)));
  const std::vector<int>& seeds = world.seeds;
  // Each matchup's home is the higher seed, and play forces that team to win every game. So
  // seeds[0] beats seeds[3], seeds[1] beats seeds[2], and the final pits seeds 0 and 1.
  world.matchups.push_back({named_uuid("matchup 0"), 0, seeds[0], seeds[3], 0, 3, {}});
  world.matchups.push_back({named_uuid("matchup 1"), 0, seeds[1], seeds[2], 1, 2, {}});
  world.matchups.push_back({named_uuid("matchup 2"), 1, seeds[0], seeds[1], 0, 1, {}});
  for (int day = kRegularDays; day < kDaysInSeason; ++day) {
    // Days 10-11 play round 0 (both semifinals) and days 12-13 play round 1, with game_of_series
    // running 1, 2 in each pair of days.
    int round = day < kRegularDays + 2 ? 0 : 1;
    int game_of_series = (day - kRegularDays) % 2 + 1;
    for (DemoMatchup& matchup : world.matchups) {
      if (matchup.round != round) continue;
      DemoGame& game = add_game(day, matchup.home, matchup.away, true, game_of_series, 2);
      play(game, world, random, matchup.home);
      matchup.games.push_back(game.index);
    }
  }
  // Matches the forced results, since seeds[0] wins its semifinal and the final.
  world.champion = seeds[0];
  return world;
}

}  // namespace testing_demo
