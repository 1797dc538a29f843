// The games world of the v1 route tests: a tapes directory with a
// game_updates tape and a games-by-date index.
//
// T = 2020-08-01T00:00:00Z; times of versions are in seconds.
//
//   date (day, season, tournament)   game  index start / end
//   (1, 3, -)                        g1    2020-08-01T10:00:00Z / 10:30:00Z
//                                    g2    2020-08-01T12:00:00+01:00 / -
//   (2, 3, -)                        g3    - / 2020-08-02T12:00:00Z
//   (1, 4, 0)                        g4    1969-12-31T23:00:00Z / -
//   (5, 3, 1)                        g5    2020-08-03T00:00:00.5Z / -
//   (7, 9, -), with `ghost_game`     ghost (no versions in the tape)
//
//   game  versions at T+              latest document
//   g1    36000, 36010, 36020         started, finalized, pitchers p1/p2, teams t1/t2, weather 1
//   g2    39600, 39610                started, not finalized, home pitcher p3 (no away), teams t3/t1, weather 7
//   g3    86400                       not started, home pitcher p1, away pitcher null, weather 2.5
//   g4    90000                       started, finalized, teams t4/t5, weather -1
//   g5    100000                      started "yes" (a text), weather "1" (a text)
//
// Earlier versions of g1 and g2 say "started": false, so a listing shows
// whether it read the latest one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "testing/entity_store/entity_archive.h"

namespace tovrel::player::api::v1::test {

using Json = nlohmann::ordered_json;

inline constexpr std::uint32_t kT = 1596240000;  // 2020-08-01T00:00:00Z

struct GamesWorld {
  bool game_tape = true;   // without it there is no game_updates tape at all
  bool ghost_game = false;  // an index entry whose game the tape lacks
};

inline void write_games_world(const std::string& directory, GamesWorld world) {
  testing_entity_store::EntityArchive archive;
  if (world.game_tape) {
    Json g1 = {{"id", "g1"},          {"started", true},   {"finalized", true}, {"homePitcher", "p1"},
               {"awayPitcher", "p2"}, {"homeTeam", "t1"}, {"awayTeam", "t2"},  {"weather", 1}};
    Json early = g1;
    early["started"] = false;
    early["finalized"] = false;
    archive.put("game_updates", "g1", kT + 36000, early);
    archive.put("game_updates", "g1", kT + 36010, early);
    archive.put("game_updates", "g1", kT + 36020, g1);
    Json g2 = {{"id", "g2"},       {"started", true},  {"finalized", false}, {"homePitcher", "p3"},
               {"homeTeam", "t3"}, {"awayTeam", "t1"}, {"weather", 7}};
    early = g2;
    early["started"] = false;
    archive.put("game_updates", "g2", kT + 39600, early);
    archive.put("game_updates", "g2", kT + 39610, g2);
    archive.put("game_updates", "g3", kT + 86400,
                {{"id", "g3"}, {"started", false}, {"finalized", false}, {"homePitcher", "p1"},
                 {"awayPitcher", nullptr}, {"weather", 2.5}});
    archive.put("game_updates", "g4", kT + 90000,
                {{"id", "g4"}, {"started", true}, {"finalized", true}, {"homeTeam", "t4"}, {"awayTeam", "t5"},
                 {"weather", -1}});
    archive.put("game_updates", "g5", kT + 100000, {{"id", "g5"}, {"started", "yes"}, {"weather", "1"}});
  } else {
    archive.declare_type("team");
  }
  archive.add_date({1, 3, std::nullopt,
                    {{"g1", "2020-08-01T10:00:00Z", "2020-08-01T10:30:00Z"},
                     {"g2", "2020-08-01T12:00:00+01:00", std::nullopt}}});
  archive.add_date({2, 3, std::nullopt, {{"g3", std::nullopt, "2020-08-02T12:00:00Z"}}});
  archive.add_date({1, 4, 0, {{"g4", "1969-12-31T23:00:00Z", std::nullopt}}});
  archive.add_date({5, 3, 1, {{"g5", "2020-08-03T00:00:00.5Z", std::nullopt}}});
  if (world.ghost_game) archive.add_date({7, 9, std::nullopt, {{"ghost", std::nullopt, std::nullopt}}});
  archive.write(directory);
}

}  // namespace tovrel::player::api::v1::test
