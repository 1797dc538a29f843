// The large archive that the HTTP benchmark serves:
//
//   <directory>/tapes/         ten bulk entity types (type1..type9 and
//                              game_updates) written by write_large_tapes,
//                              the games-by-date index of its games, and a
//                              small stream world (sim, season, leagues,
//                              teams, ...) so that stream documents can be
//                              assembled; no dictionaries
//   <directory>/site/          index, maincss, mainjs and 2js, each a large
//                              file with many versions of small edits
//   <directory>/feed/          the event feed's five files
//   <directory>/targets.env    shell assignments naming what the benchmark
//                              asks for (an entity, a season, moments, an
//                              asset version), read by scripts/bench-http.sh
//
// The default shape is the benchmark's: 10 bulk types of 2,000 entities
// with 50 versions each (20,000 entities, 1,000,000 rows), an index of
// 20,000 games (cycling over the 2,000 game_updates entities), 1,000,000
// feed events, and 500 versions of about 200 KB for each site file. Tests
// use smaller shapes.
//
// The feed comes in two layouts of the same events (same records and tags):
//   KeyOrder         one event every 30 seconds, stored in key order, which
//                    is also time order: the time index is the key index.
//   ConcurrentGames  the games of a round (one per two teams) are played at
//                    once, each game's events stored together; the phase
//                    number comes round again within a season (0..13, 0..),
//                    and some seconds hold the events of two games. Stored
//                    order, time order and key order all differ, and the
//                    time index holds one event of each busy second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "testing/entity_store/large_archive.h"

namespace testing_demo {

enum class FeedLayout { KeyOrder, ConcurrentGames };

struct BenchArchiveShape {
  testing_entity_store::LargeArchiveShape tapes{.games = 20000};
  long feed_events = 1000000;
  int feed_events_per_game = 50;
  FeedLayout feed_layout = FeedLayout::KeyOrder;
  int site_versions = 500;
  std::size_t site_file_size = 200 * 1024;
};

struct BenchTargets {
  std::string entity_type;      // a bulk type other than game_updates
  std::string entity_id;        // one of its entities
  std::string page_type;        // a bulk type for the page of entities
  int games_season = 0;         // a season of the games-by-date index
  std::string stream_after;     // RFC 3339: a moment the stream world covers
  std::string feed_start;       // RFC 3339: a moment in the middle of the feed
  std::string asset;            // "<resource>/<version>"
  std::string feed_layout;      // "key-order" or "concurrent-games"
};

// The layout's name in targets.env and on the generator's command line;
// nullopt for a name that is none.
std::string feed_layout_name(FeedLayout layout);
std::optional<FeedLayout> feed_layout_named(std::string_view name);

BenchTargets write_bench_archive(const std::string& directory, const BenchArchiveShape& shape);

// The targets as shell assignments (KEY=value lines).
std::string targets_env(const BenchTargets& targets);

}  // namespace testing_demo
