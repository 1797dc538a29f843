// The generated archives are checked the way the server uses them: the demo
// archive's own Tovrel.toml is read by the configuration step, and the three
// stores are loaded from the paths it names and asked a few questions.
#include "testing/demo/demo_archive.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/config/environment.h"
#include "testing/common/temp_folder.h"
#include "testing/common/working_directory_guard.h"
#include "platform/json/json.h"
#include "platform/uuid/uuid.h"
#include "player/src/config/configure.h"
#include "player/src/config/server_settings.h"
#include "testing/demo/bench_archive.h"
#include "testing/demo/demo_world.h"
#include "tovrel_lib/src/entity_store/multi_database.h"
#include "tovrel_lib/src/feed/feed_database.h"
#include "tovrel_lib/src/site/manager.h"

namespace testing_demo {
namespace {

namespace fs = std::filesystem;
using platform::json::Json;
using platform::time::UtcDateTime;
using tovrel::feed::FeedDatabase;
using tovrel::entity_store::DictionaryPaths;
using tovrel::entity_store::MultiDatabase;
using tovrel::site::ResourceManager;

// Maps each .dict file's stem to its path, e.g. dictionaries/player.dict becomes "player"; other
// files are ignored.
DictionaryPaths dictionaries_in(const fs::path& directory) {
  DictionaryPaths paths;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory))
    if (entry.path().extension() == ".dict") paths[entry.path().stem().string()] = entry.path().string();
  return paths;
}

// A failure is recorded through EXPECT and a null Json is returned, so the calling test can go on;
// on success only the "value" member is returned.
Json stream_at(const MultiDatabase& store, std::uint32_t at) {
  auto document = store.stream_data(at);
  EXPECT_TRUE(document.has_value()) << (document ? "" : document.error().describe());
  return document ? (*document)["value"] : Json();
}

// A document without an id contributes an empty string, so the count still reflects every
// document.
std::vector<std::string> ids_of(const Json& documents) {
  std::vector<std::string> ids;
  for (const Json& document : documents) ids.push_back(document.value("id", ""));
  return ids;
}

// Written once for the whole suite: every test reads the same archive.
class DemoArchiveTest : public testing::Test {
 protected:
  // gtest calls these once per suite, so the archive is written a single time into a temporary
  // folder kept in static pointers.
  static void SetUpTestSuite() {
    directory_ = new testing_tools::TempFolder();
    facts_ = new DemoArchiveFacts(write_demo_archive(directory_->path()));
  }
  // facts_ is deleted before the folder it describes.
  static void TearDownTestSuite() {
    delete facts_;
    delete directory_;
  }

  static std::string path(const std::string& name) { return directory_->file(name); }
  static const DemoArchiveFacts& facts() { return *facts_; }

  // Each test opens its own store from the shared folder; on failure it records the error and
  // returns a default MultiDatabase.
  MultiDatabase entities() {
    auto store = MultiDatabase::from_folder(path("tapes"), dictionaries_in(path("dictionaries")), 30);
    EXPECT_TRUE(store.has_value()) << store.error().message();
    return store ? std::move(*store) : MultiDatabase();
  }

 private:
  static testing_tools::TempFolder* directory_;
  static DemoArchiveFacts* facts_;
};

testing_tools::TempFolder* DemoArchiveTest::directory_ = nullptr;
DemoArchiveFacts* DemoArchiveTest::facts_ = nullptr;

TEST_F(DemoArchiveTest, ItsConfigurationServesTheArchiveOnLoopbackWithCorsAndTiming) {
  // Keeps any working-directory change that APPDIR brings within this test.
  testing_tools::WorkingDirectoryGuard guard;
  // path("") names the archive folder itself, where Tovrel.toml lies.
  std::vector<platform::config::EnvVar> env = {{"APPDIR", path("")}};
  auto configured = tovrel::player::configure(env, std::nullopt, tovrel::player::web_server_defaults());
  ASSERT_TRUE(configured.has_value()) << configured.error().message;
  const tovrel::player::TovrelConfig& config = configured->tovrel;
  EXPECT_EQ(config.cors, true);
  EXPECT_EQ(config.time_responses, true);
  ASSERT_TRUE(config.zstd_dictionaries.has_value());
  ASSERT_TRUE(config.feed.has_value());

  // The server settings come from the layered configuration, not from config.tovrel.
  platform::web::ServerSettings server = tovrel::player::server_settings(configured->layered);
  EXPECT_EQ(server.address, "127.0.0.1");
  EXPECT_EQ(server.port, 8000);
  EXPECT_TRUE(server.problems.empty());

  // The relative paths name the archive's folders from the working
  // directory that APPDIR gave, and all three stores load from them.
  EXPECT_TRUE(MultiDatabase::from_folder(config.tapes, dictionaries_in(*config.zstd_dictionaries), 30).has_value());
  EXPECT_TRUE(ResourceManager::from_folder(config.site_assets).has_value());
  const tovrel::player::FeedConfig& feed = *config.feed;
  // The feed config's five paths are passed in the same order the feed test uses.
  auto feed_store = FeedDatabase::from_files(feed.index, feed.path, feed.dict, feed.id_table, feed.tag_table, 50);
  ASSERT_TRUE(feed_store.has_value()) << feed_store.error().message();
  // The count must equal what write_demo_feed returned, which shows the loaded feed is the one
  // written.
  EXPECT_EQ(feed_store->event_count(), facts().feed_events);
}

TEST_F(DemoArchiveTest, TapesHaveHistoryCheckpointsAndDictionaries) {
  // Dictionaries are expected only for the tapes built with a dictionary.
  MultiDatabase store = entities();
  for (const char* type : {"game_updates", "player", "team", "communitychestprogress"})
    EXPECT_TRUE(fs::exists(path("dictionaries/") + type + ".dict")) << type;

  // A game: listed the day before, then its start, 18 half-innings and its end.
  tovrel::InternalPaging walk{{facts().game_id}, {}, tovrel::VersionsPaging{4294967295u, 0}};
  auto versions = store.fetch_page("game_updates", walk, 100);
  ASSERT_TRUE(versions.has_value()) << versions.error().message();
  // 21 versions are pregame, start, 18 half-innings and game over, as game_versions builds them.
  ASSERT_EQ(versions->size(), 21u);
  EXPECT_EQ(versions->front()->data["started"], false);
  const Json& final_version = versions->back()->data;
  EXPECT_EQ(final_version["finalized"], true);
  // A final version with different scores shows the game has a winner.
  EXPECT_NE(final_version["homeScore"], final_version["awayScore"]);
  // Each version differs from the one before: patches were applied in order.
  for (std::size_t i = 1; i < versions->size(); ++i)
    EXPECT_FALSE(platform::json::strict_equal((*versions)[i]->data, (*versions)[i - 1]->data)) << i;

  // The champion's championship appears only at the end.
  auto team_then = store.get_entity("team", facts().team_id, facts().regular_season_moment);
  auto team_now = store.get_entity("team", facts().team_id, 4294967295u);
  ASSERT_TRUE(team_then && team_now);
  EXPECT_EQ(team_then->data["championships"], 0);
  EXPECT_EQ(team_now->data["championships"], 1);
  EXPECT_EQ(team_now->data["lineup"][0], facts().player_id);
  // The player id in facts is the champion's first batter and must be present in the player tape.
  EXPECT_TRUE(store.get_entity("player", facts().player_id, 4294967295u).has_value());

  // Library stories are arrays; the first one was edited.
  auto story_before = store.get_entity("librarystory", facts().library_story_id, day_start(5));
  auto story_after = store.get_entity("librarystory", facts().library_story_id, day_start(7));
  ASSERT_TRUE(story_before && story_after);
  ASSERT_TRUE(story_after->data.is_array());
  EXPECT_EQ(story_before->data[1]["redacted"], false);
  EXPECT_EQ(story_after->data[1]["redacted"], true);

  // The games-by-date index lists every game with its start.
  EXPECT_EQ(store.games_with_date(UtcDateTime::from_unix_seconds(0)).size(),
            static_cast<std::size_t>(kRegularDays * 4 + 6));
}

// At this moment all four day-3 games have started and none has finished.
TEST_F(DemoArchiveTest, StreamDocumentDuringTheRegularSeason) {
  MultiDatabase store = entities();
  // stream_at returns only the stream document's value member.
  Json value = stream_at(store, facts().regular_season_moment);
  const Json& games = value["games"];
  EXPECT_EQ(games["sim"]["day"], 3);
  EXPECT_EQ(games["season"]["seasonNumber"], kDemoSeason);
  ASSERT_EQ(games["schedule"].size(), 4u);
  for (const Json& game : games["schedule"]) {
    EXPECT_EQ(game["day"], 3);
    EXPECT_EQ(game["started"], true);
    EXPECT_EQ(game["finalized"], false);
  }
  EXPECT_EQ(games["tomorrowSchedule"].size(), 4u);
  EXPECT_EQ(games["postseason"], Json::object());
  EXPECT_EQ(value["leagues"]["teams"].size(), 8u);
  EXPECT_EQ(value["leagues"]["subleagues"].size(), 2u);
  EXPECT_EQ(value["leagues"]["divisions"].size(), 4u);
  EXPECT_EQ(value["leagues"]["stadiums"].size(), 8u);
  EXPECT_EQ(value["leagues"]["tiebreakers"][0]["order"].size(), 8u);
  // The boss-fight entity exists only during the day-5 game, so day 3 shows none.
  EXPECT_TRUE(value["fights"]["bossFights"].empty());

  // Day 5 has a boss fight while both sides have hit points left.
  Json fight_day = stream_at(store, day_start(5) + kGameStartDelay + 2 * kHalfInningSeconds);
  EXPECT_EQ(fight_day["fights"]["bossFights"].size(), 1u);
}

TEST_F(DemoArchiveTest, StreamDocumentDuringThePostseasonHasItsPlayoffs) {
  MultiDatabase store = entities();
  // postseason_moment is on the first semifinal day, during its games.
  Json value = stream_at(store, facts().postseason_moment);
  const Json& postseason = value["games"]["postseason"];
  EXPECT_EQ(postseason["playoffs"]["id"], facts().playoffs_id);
  EXPECT_EQ(postseason["round"]["roundNumber"], 0);
  EXPECT_EQ(postseason["matchups"].size(), 2u);
  EXPECT_EQ(postseason["allRounds"].size(), 2u);
  // The final's matchup is not drawn yet.
  EXPECT_EQ(postseason["allMatchups"].size(), 2u);
  // Only the two semifinal games are scheduled that day.
  EXPECT_EQ(value["games"]["schedule"].size(), 2u);

  // One half-inning into the last day, the final's matchup has been drawn, so three matchups exist
  // but only the final one is current.
  Json finals = stream_at(store, day_start(kDaysInSeason - 1) + kGameStartDelay + kHalfInningSeconds);
  EXPECT_EQ(finals["games"]["postseason"]["round"]["roundNumber"], 1);
  EXPECT_EQ(finals["games"]["postseason"]["allMatchups"].size(), 3u);
  EXPECT_EQ(ids_of(finals["games"]["postseason"]["matchups"]).size(), 1u);
}

// The site test reads site resources straight from the site folder, without the configuration
// step.
TEST_F(DemoArchiveTest, SiteResourcesHaveEveryVersion) {
  auto site = ResourceManager::from_folder(path("site"));
  ASSERT_TRUE(site.has_value()) << site.error().message();
  // The four resources the routes serve; the count of site updates below
  // shows that there are no others.
  for (const std::string name : {"2js", "index", "maincss", "mainjs"}) {
    // Each version's text must contain "build N " for its own version number N.
    for (int version = 0; version < facts().site_versions; ++version) {
      auto bytes = site->get_resource(name, static_cast<std::uint16_t>(version));
      ASSERT_TRUE(bytes.has_value()) << name << " " << version;
      std::string text(bytes->begin(), bytes->end());
      EXPECT_NE(text.find("build " + std::to_string(version) + " "), std::string::npos) << name << " " << version;
    }
    // The version just past the last must be absent.
    EXPECT_FALSE(site->get_resource(name, static_cast<std::uint16_t>(facts().site_versions)).has_value());
  }
  auto updates = site->expand_site_updates("/assets");
  ASSERT_TRUE(updates.has_value());
  // Four resources times site_versions updates leaves room for no other resource.
  EXPECT_EQ(updates->size(), static_cast<std::size_t>(4 * facts().site_versions));
  // The first update is 2js version 0, the first of the four names in sorted order.
  EXPECT_EQ(updates->front().download_url, "/assets/2js/0");
}

// The feed test queries the feed by time, by phase and by team tag, opening it from the five file
// paths directly.
TEST_F(DemoArchiveTest, FeedSelectionsByTimePhaseAndTag) {
  auto feed = FeedDatabase::from_files(path("feed/index.zst"), path("feed/feed.bin"), path("feed/feed.dict"),
                                       path("feed/ids.msgpack"), path("feed/tags.zst"), 50);
  ASSERT_TRUE(feed.has_value()) << feed.error().message();

  // Asks for the ten newest events at or before the moment; the newest comes first.
  auto latest = feed->events_before(UtcDateTime::from_unix_seconds(facts().regular_season_moment), 10,
                                    tovrel::feed::kAnyCategory);
  ASSERT_TRUE(latest.has_value()) << latest.error().message();
  ASSERT_EQ(latest->size(), 10u);
  EXPECT_LE(latest->front().created, UtcDateTime::from_unix_seconds(facts().regular_season_moment));
  EXPECT_GT(latest->front().created, latest->back().created);

  // The postseason's own phase ends with the championship.
  auto postseason = feed->events_by_phase(kDemoSeason, 4, 1000);
  ASSERT_TRUE(postseason.has_value());
  ASSERT_FALSE(postseason->empty());
  EXPECT_NE(postseason->back().description.find("champions"), std::string::npos);
  // The last postseason event must be the championship, which has category 3.
  EXPECT_EQ(postseason->back().category, 3);

  // The champion's team id is parsed as a UUID to query its tag.
  auto champion = platform::parse_uuid(facts().team_id);
  ASSERT_TRUE(champion.has_value());
  // The query time is a Unix time after all of the season's events.
  auto team_events = feed->events_by_tag_and_time(UtcDateTime::from_unix_seconds(4000000000), *champion,
                                                  tovrel::feed::TagKind::Team, 5, tovrel::feed::kAnyCategory);
  ASSERT_TRUE(team_events.has_value()) << team_events.error().message();
  ASSERT_EQ(team_events->size(), 5u);
  for (const auto& event : *team_events) {
    ASSERT_TRUE(event.team_tags.has_value());
    // Each returned event must carry the champion among its team tags.
    EXPECT_NE(std::find(event.team_tags->begin(), event.team_tags->end(), *champion), event.team_tags->end());
  }
}

// A small shape of the benchmark archive: its targets must name things the
// stores hold, so that every benchmark request answers 200.
TEST(BenchArchive, TargetsNameWhatTheArchiveHolds) {
  // The bench archive gets its own temporary folder and is written without dictionaries.
  testing_tools::TempFolder directory;
  BenchArchiveShape shape;
  // This shape names 10 types, which the page-type id count below checks.
  shape.tapes = {.types = 10, .entities = 100, .rows = 600, .checkpoint_every = 4, .games = 1300};
  shape.feed_events = 3000;
  shape.site_versions = 4;
  shape.site_file_size = 16 * 1024;
  BenchTargets targets = write_bench_archive(directory.path(), shape);

  // No dictionaries are passed, since this archive is loaded without them.
  auto store = MultiDatabase::from_folder(directory.file("tapes"), {}, 30);
  ASSERT_TRUE(store.has_value()) << store.error().message();
  auto entity = store->get_entity(targets.entity_type, targets.entity_id, 4294967295u);
  ASSERT_TRUE(entity.has_value()) << entity.error().message();
  EXPECT_FALSE(platform::json::is_empty_object(entity->data));
  auto page_ids = store->all_ids(targets.page_type);
  ASSERT_TRUE(page_ids.has_value());
  // The page type must hold the 10 ids that the benchmark pages through.
  EXPECT_EQ(page_ids->size(), 10u);
  std::size_t season_games = 0;
  for (const auto& [date, games] : store->dates())
    if (date.season == targets.games_season) season_games += games.size();
  // The targeted season must hold 100 games in the games-by-date index.
  EXPECT_EQ(season_games, 100u);
  auto stream_moment = platform::time::parse_rfc3339(targets.stream_after);
  ASSERT_TRUE(stream_moment.has_value());
  // The stream is read at the time the targets name as stream_after.
  Json value = stream_at(*store, static_cast<std::uint32_t>(stream_moment->seconds));
  // The stream world's sim points at a date of the bulk games index.
  EXPECT_EQ(value["games"]["schedule"].size(), 1u);

  auto site = ResourceManager::from_folder(directory.file("site"));
  ASSERT_TRUE(site.has_value());
  std::string asset = targets.asset;
  // The asset target has the form "name/version"; the part after the slash is parsed as the
  // version number.
  auto slash = asset.find('/');
  auto bytes = site->get_resource(asset.substr(0, slash), static_cast<std::uint16_t>(std::stoi(asset.substr(slash + 1))));
  ASSERT_TRUE(bytes.has_value());
  // The served asset must be larger than the size the shape asked for.
  EXPECT_GT(bytes->size(), shape.site_file_size);

  auto feed = FeedDatabase::from_files(directory.file("feed/index.zst"), directory.file("feed/feed.bin"),
                                       directory.file("feed/feed.dict"), directory.file("feed/ids.msgpack"),
                                       directory.file("feed/tags.zst"), 50);
  ASSERT_TRUE(feed.has_value()) << feed.error().message();
  // The feed must hold exactly the number of events the shape asked for.
  EXPECT_EQ(feed->event_count(), static_cast<std::size_t>(shape.feed_events));
  auto feed_moment = platform::time::parse_rfc3339(targets.feed_start);
  ASSERT_TRUE(feed_moment.has_value());
  // A full page of 100 events must exist before feed_start.
  auto page = feed->events_before(*feed_moment, 100, tovrel::feed::kAnyCategory);
  ASSERT_TRUE(page.has_value()) << page.error().message();
  EXPECT_EQ(page->size(), 100u);
}

}  // namespace
}  // namespace testing_demo
