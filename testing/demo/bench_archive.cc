/*
 * Writes the benchmark archive in three parts (bulk tapes plus a stream world, versioned site
 * assets, and an event feed), then derives from the same shape the targets the benchmark asks for
 * and writes them to targets.env. Feed records and keys are pure functions of the event index i
 * and the shape. So the dictionary samples, the written events and the feed_start target all
 * describe the same events. The feed writer gets its trained dictionary at construction, then
 * every event in index order, then the id and tag tables through finish.
 */
#include "testing/demo/bench_archive.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <vector>

#include "testing/common/compress.h"
#include "testing/demo/generated_values.h"
#include "testing/demo/site_history.h"
#include "testing/entity_store/entity_archive.h"
#include "testing/feed/feed_writer.h"
#include "testing/tape/tape_writer.h"

namespace testing_demo {

namespace {

namespace fs = std::filesystem;
namespace feed = testing_tools::feed;

// The feed starts with the first season's opening day, 2020-07-27T16:00:00Z,
// and has an event every 30 seconds (1,000,000 events reach July 2021).
constexpr std::uint32_t kFeedStart = 1595865600;
constexpr std::uint32_t kFeedSpacing = 30;
constexpr int kFeedSeasons = 24;
constexpr int kFeedTeams = 24;
constexpr int kFeedPlayers = 480;
// At most this many leading records are encoded to train the feed's dictionary.
constexpr std::size_t kDictionarySamples = 20000;
constexpr std::uint32_t kSitePublicationSpacing = 16 * 3600;

// The large tapes name their entities like this (see large_archive.cc).
std::string bulk_uuid(int type, int index) {
  // 36 characters plus the terminating NUL; type 1 and index 1000 give
  // "00000001-0000-4000-8000-0000000003e8".
  char text[37];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", static_cast<unsigned>(type),
                static_cast<unsigned>(index));
  return text;
}

// The stream world of add_stream_world, less its own game_updates tape and
// dates index: its sim points at season 12, day 3, whose games the bulk
// game_updates tape and its index already hold.
void write_stream_world(const std::string& tapes, std::uint32_t time) {
  // The scratch folder sits beside the tapes folder, so each rename below stays inside the archive
  // directory; removing it first clears what an interrupted run left.
  fs::path scratch = fs::path(tapes).parent_path() / "stream-world.tmp";
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  testing_entity_store::EntityArchive archive;
  testing_entity_store::add_stream_world(archive, time);
  archive.write(scratch.string());
  for (const fs::directory_entry& entry : fs::directory_iterator(scratch)) {
    std::string name = entry.path().filename().string();
    // Files that start with game_updates. or contain .dates.riv. are not moved, so the bulk tapes'
    // files of those names stay; the skipped ones go with the scratch folder.
    if (name.rfind("game_updates.", 0) == 0 || name.find(".dates.riv.") != std::string::npos) continue;
    fs::rename(entry.path(), fs::path(tapes) / name);
  }
  fs::remove_all(scratch);
}

feed::RecordFields feed_record(long i, const BenchArchiveShape& shape) {
  static const char* const kPlays[] = {"hits a single", "hits a double", "draws a walk", "strikes out looking",
                                       "flies out to center field", "hits a solo home run!", "grounds out to second"};
  // Events are grouped into games of feed_events_per_game: with 50, event 520 is play 20 of game
  // 10.
  long game = i / shape.feed_events_per_game;
  long play = i % shape.feed_events_per_game;
  feed::RecordFields fields;
  // Every tenth event gets category 1; a game's first play gets type 0, its last gets type 11 and
  // the rest get type 9.
  fields.category = static_cast<std::int8_t>(i % 10 == 0 ? 1 : 0);
  fields.type = static_cast<std::int16_t>(play == 0 ? 0 : play + 1 == shape.feed_events_per_game ? 11 : 9);
  fields.day = static_cast<std::int16_t>(game % 100);
  // The player is 7i mod 480 and the play text cycles through the seven phrases; game 13's teams
  // are 26 % 24 = 2 and 27 % 24 = 3.
  auto player = static_cast<std::uint16_t>((i * 7) % kFeedPlayers);
  fields.description = "Player " + std::to_string(player) + " " + kPlays[i % 7] + " (game " + std::to_string(game) +
                       ", play " + std::to_string(play) + ")";
  fields.players = {player};
  fields.teams = {static_cast<std::uint8_t>((game * 2) % kFeedTeams), static_cast<std::uint8_t>((game * 2 + 1) % kFeedTeams)};
  fields.games = {static_cast<std::uint16_t>(game)};
  fields.metadata = testing_tape::pack_json({{"play", play}, {"subPlay", -1}});
  // Stored only with the keys of phase 13.
  for (std::size_t b = 0; b < 8; ++b) fields.id[8 + b] = static_cast<std::uint8_t>(static_cast<unsigned long>(i) >> (56 - 8 * b));
  // The loop above put i big-endian into id bytes 8 to 15 (b = 0 takes bits 56 to 63), so the ids
  // differ between events; these two bytes get the same values in every id.
  fields.id[0] = 0xfe;
  fields.id[6] = 0x40;
  return fields;
}

// The concurrent-games layout: the games of a round start together every
// kRoundSpacing seconds, a play every kPlaySpacing seconds; game g of a round
// plays (g % 8) * 2 seconds into each step, so that games g and g + 8 share
// their seconds. The phase moves on every two rounds and comes round again
// after 13, several times within a season.
constexpr int kGamesPerRound = kFeedTeams / 2;
constexpr std::uint32_t kRoundSpacing = 1500;
constexpr std::uint32_t kPlaySpacing = 20;
// Phase numbers run 0 to 13; at two rounds a phase, rounds 0 to 27 make one cycle.
constexpr int kPhases = 14;

feed::EventKey feed_key(long i, const BenchArchiveShape& shape) {
  // Seasons split the events evenly by index: with 1,000,000 events, i = 500,000 falls in season
  // 12. The max guards against a zero event count.
  auto season = static_cast<std::int8_t>(i * kFeedSeasons / std::max(shape.feed_events, 1L));
  if (shape.feed_layout == FeedLayout::KeyOrder) {
    // KeyOrder keeps phase 2 and makes time grow with i, so key order and time order agree.
    return feed::event_key(season, 2, kFeedStart + static_cast<std::uint32_t>(i) * kFeedSpacing,
                           static_cast<std::uint16_t>(i));
  }
  long game = i / shape.feed_events_per_game;
  long play = i % shape.feed_events_per_game;
  long round = game / kGamesPerRound;
  long slot = game % kGamesPerRound;
  // Example with 50 plays a game: i = 520 is game 10, play 20, round 0, slot 10, so time =
  // kFeedStart + 400 + (10 % 8) * 2 = kFeedStart + 404.
  auto time = static_cast<std::uint32_t>(kFeedStart + round * kRoundSpacing + play * kPlaySpacing + (slot % 8) * 2);
  // round 29 gives 29 / 2 % 14 = 0, so the phases start over within the season.
  return feed::event_key(season, static_cast<std::uint8_t>(round / 2 % kPhases), time, static_cast<std::uint16_t>(i));
}

void write_bench_feed(const std::string& directory, const BenchArchiveShape& shape) {
  // Rounds up: 1,000,000 events at 50 a game give 20,000 games. The check keeps every game index
  // within std::uint16_t.
  long games = (shape.feed_events + shape.feed_events_per_game - 1) / shape.feed_events_per_game;
  if (games > 65536) throw std::invalid_argument("the feed's game indices are 16-bit");
  std::vector<feed::Bytes> samples;
  for (long i = 0; i < std::min<long>(shape.feed_events, kDictionarySamples); ++i)
    samples.push_back(feed::encode_feed_record(feed_record(i, shape), false));
  // The dictionary is trained before any event is added, because the writer takes it at
  // construction.
  feed::FeedStreamWriter writer(directory, feed::make_dictionary(samples, feed::DictionaryKind::Trained));
  samples.clear();

  std::vector<std::vector<feed::Bytes>> team_tags(kFeedTeams), player_tags(kFeedPlayers),
      game_tags(static_cast<std::size_t>(games));
  // Each event's key is appended to the tag lists of its teams, its player and its game in index
  // order, so every list follows the order in which the events were added.
  for (long i = 0; i < shape.feed_events; ++i) {
    feed::EventKey key = feed_key(i, shape);
    feed::RecordFields fields = feed_record(i, shape);
    feed::Bytes key_bytes(key.begin(), key.end());
    for (std::uint8_t t : fields.teams) team_tags[t].push_back(key_bytes);
    for (std::uint16_t p : fields.players) player_tags[p].push_back(key_bytes);
    for (std::uint16_t g : fields.games) game_tags[g].push_back(key_bytes);
    writer.add(key, fields);
  }

  feed::IdTableContents ids;
  feed::TagTableContents tags;
  for (int t = 0; t < kFeedTeams; ++t) {
    // Each id table entry pairs a uuid that named_uuid makes from a text such as "bench team 3"
    // with the small index the records use.
    ids.teams.emplace_back(uuid_bytes(named_uuid("bench team " + std::to_string(t))), static_cast<std::uint8_t>(t));
    tags.teams.emplace_back(static_cast<std::uint8_t>(t), std::move(team_tags[static_cast<std::size_t>(t)]));
  }
  for (int p = 0; p < kFeedPlayers; ++p) {
    ids.players.emplace_back(uuid_bytes(named_uuid("bench player " + std::to_string(p))),
                             static_cast<std::uint16_t>(p));
    tags.players.emplace_back(static_cast<std::uint16_t>(p), std::move(player_tags[static_cast<std::size_t>(p)]));
  }
  for (long g = 0; g < games; ++g) {
    ids.games.emplace_back(uuid_bytes(named_uuid("bench game " + std::to_string(g))), static_cast<std::uint16_t>(g));
    tags.games.emplace_back(static_cast<std::uint16_t>(g), std::move(game_tags[static_cast<std::size_t>(g)]));
  }
  writer.finish(ids, tags);
}

}  // namespace

BenchTargets write_bench_archive(const std::string& directory, const BenchArchiveShape& shape) {
  const std::string tapes = directory + "/tapes", site = directory + "/site", feed_dir = directory + "/feed";
  for (const std::string& sub : {tapes, site, feed_dir}) fs::create_directories(sub);

  testing_entity_store::write_large_tapes(tapes, shape.tapes);
  // Runs after write_large_tapes, whose game_updates and dates-index files the stream world leaves
  // in place.
  write_stream_world(tapes, shape.tapes.first_time);
  // Site versions start being published a week before the feed's first event, 16 hours apart.
  write_site_assets(site, {.approximate_size = shape.site_file_size,
                           .versions = shape.site_versions,
                           .first_publication = kFeedStart - 7 * 86400,
                           .spacing = kSitePublicationSpacing});
  write_bench_feed(feed_dir, shape);

  BenchTargets targets;
  // With 20,000 entities over 10 types there are 2,000 a type, so the target entity is index 1000
  // of type1.
  const int per_type = shape.tapes.entities / shape.tapes.types;
  targets.entity_type = "type1";
  targets.entity_id = bulk_uuid(1, per_type / 2);
  targets.page_type = "type2";
  // The code counts one season per 100 games: 20,000 games give 200 and the target season 100; the
  // max keeps at least one.
  int game_seasons = std::max(1, shape.tapes.games / 100);
  targets.games_season = game_seasons / 2;
  long rows_per_entity = shape.tapes.rows / shape.tapes.entities;
  // With 1,000,000 rows over 20,000 entities, rows_per_entity is 50, so the target moment is 50
  // hours after first_time.
  targets.stream_after = rfc3339(shape.tapes.first_time + static_cast<std::uint32_t>(rows_per_entity) * 3600);
  feed::EventKey middle = feed_key(shape.feed_events / 2, shape);
  // Key bytes 2 to 5 are read as a big-endian time, taken from the same feed_key the writer used
  // for the middle event.
  targets.feed_start = rfc3339(static_cast<std::uint32_t>(middle[2] << 24 | middle[3] << 16 | middle[4] << 8 | middle[5]));
  targets.feed_layout = feed_layout_name(shape.feed_layout);
  targets.asset = "mainjs/" + std::to_string(shape.site_versions / 2);
  testing_tools::write_file(directory + "/targets.env", targets_env(targets));
  return targets;
}

// One unquoted KEY=value line for each target, in a fixed order, with a newline after each.
std::string targets_env(const BenchTargets& targets) {
  return "ENTITY_TYPE=" + targets.entity_type + "\nENTITY_ID=" + targets.entity_id +
         "\nPAGE_TYPE=" + targets.page_type + "\nGAMES_SEASON=" + std::to_string(targets.games_season) +
         "\nSTREAM_AFTER=" + targets.stream_after + "\nFEED_START=" + targets.feed_start +
         "\nASSET=" + targets.asset + "\nFEED_LAYOUT=" + targets.feed_layout + "\n";
}

std::string feed_layout_name(FeedLayout layout) {
  return layout == FeedLayout::KeyOrder ? "key-order" : "concurrent-games";
}

// Searches both layouts through feed_layout_name, so the names it accepts are exactly the names
// that are written.
std::optional<FeedLayout> feed_layout_named(std::string_view name) {
  for (FeedLayout layout : {FeedLayout::KeyOrder, FeedLayout::ConcurrentGames})
    if (name == feed_layout_name(layout)) return layout;
  return std::nullopt;
}

}  // namespace testing_demo
