// The demo archive: one small but complete recorded season, with every kind
// of file the server reads, and the Tovrel.toml that serves it:
//
//   <directory>/Tovrel.toml      address 127.0.0.1, port 8000, CORS and
//                                request timing on; relative paths below
//   <directory>/tapes/           one tape per entity type, and the
//                                games-by-date index games.dates.riv.1
//   <directory>/dictionaries/    Zstandard dictionaries of four tapes
//   <directory>/site/            index, maincss, mainjs and 2js, several
//                                versions each
//   <directory>/feed/            the event feed's five files
//
// The season is the one demo_world.h describes (2021-03-01 onward).
#pragma once

#include <cstdint>
#include <string>

namespace testing_demo {

// Ids and moments of the written archive, for tests and for the README's
// example requests.
struct DemoArchiveFacts {
  std::uint32_t regular_season_moment = 0;  // day 3, while its games are being played
  std::uint32_t postseason_moment = 0;      // day 10 (semifinals), while its games are being played
  std::string team_id;                      // the champion
  std::string player_id;                    // a batter of the champion
  std::string game_id;                      // a day-3 game of the champion
  std::string library_story_id;
  std::string playoffs_id;
  int site_versions = 0;                    // of each site resource
  std::size_t feed_events = 0;
};

// Writes the archive into `directory`, which must exist and should be empty.
DemoArchiveFacts write_demo_archive(const std::string& directory);

}  // namespace testing_demo
