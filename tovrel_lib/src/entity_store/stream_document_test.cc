/*
 * Tests of MultiDatabase::stream_data. Each test fills an EntityArchive, usually starting from
 * add_stream_world, and may add records that take force at chosen times. The helpers write the
 * archive into a temporary folder, open the folder with from_folder and stream the document at one
 * time. The tests check the document's key order, which records are in force at that time, how the
 * game date selects the schedule, tournament and postseason, and what errors a bad archive or a
 * missing tape produce.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "platform/json/json.h"
#include "testing/common/temp_folder.h"
#include "testing/entity_store/entity_archive.h"
#include "tovrel_lib/src/entity_store/multi_database.h"

namespace tovrel::entity_store {
namespace {

using platform::json::Json;
using testing_entity_store::EntityArchive;
using testing_entity_store::kNilId;

constexpr std::uint32_t kT = 1600000000;  // after both league time floors

// The store of `archive`, written into `folder`.
MultiDatabase load(const EntityArchive& archive, const testing_tools::TempFolder& folder) {
  // The archive has to be on disk before from_folder reads the folder.
  archive.write(folder.path());
  auto store = MultiDatabase::from_folder(folder.path(), {}, 30);
  // The error message is printed only when opening fails.
  EXPECT_TRUE(store.has_value()) << store.error().message();
  return std::move(*store);
}

std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  // Keys come back in the document's own order, and the tests compare them with exact sequences,
  // so key order is checked and not just which keys are present.
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

Json stream(const MultiDatabase& store, std::uint32_t at) {
  auto document = store.stream_data(at);
  // The error is described only when there is one. On failure an empty Json is returned, so every
  // caller still gets a document.
  EXPECT_TRUE(document.has_value()) << (document ? "" : document.error().describe());
  return document ? *document : Json();
}

TEST(StreamDocument, AssemblesTheWorldInItsKeyOrder) {
  EntityArchive archive;
  testing_entity_store::add_stream_world(archive, kT);
  // The first fight has the text "0" and the second has the number 0. Only the text one is dropped
  // from bossFights.
  archive.put("bossfight", "fight-over", kT, {{"homeHp", "0"}, {"awayHp", "3"}});
  archive.put("bossfight", "fight-numeric", kT, {{"homeHp", 0}});
  // This team takes force 100 seconds after the streamed time, so it is not yet in force.
  archive.put("team", "team-later", kT + 100, {{"id", "team-later"}});
  testing_tools::TempFolder folder("stream");
  MultiDatabase store = load(archive, folder);
  Json doc = stream(store, kT);

  EXPECT_EQ(keys_of(doc), std::vector<std::string>{"value"});
  const Json& value = doc["value"];
  EXPECT_EQ(keys_of(value), (std::vector<std::string>{"games", "leagues", "fights", "temporal"}));
  EXPECT_EQ(keys_of(value["games"]), (std::vector<std::string>{"sim", "season", "standings", "schedule",
                                                               "tomorrowSchedule", "tournament", "postseason"}));
  EXPECT_EQ(keys_of(value["leagues"]), (std::vector<std::string>{"stats", "teams", "subleagues", "divisions",
                                                                 "leagues", "tiebreakers", "stadiums"}));
  EXPECT_EQ(keys_of(value["leagues"]["stats"]), (std::vector<std::string>{"sunsun", "communityChest"}));
  EXPECT_EQ(value["games"]["schedule"].size(), 2u);
  EXPECT_EQ(value["games"]["schedule"][0]["id"], "game-1");
  EXPECT_EQ(value["games"]["tomorrowSchedule"][0]["id"], "game-3");
  EXPECT_EQ(value["games"]["standings"]["id"], "standings-12");
  EXPECT_EQ(value["games"]["postseason"], Json::object());
  EXPECT_EQ(value["games"]["tournament"], Json::object());
  EXPECT_EQ(value["leagues"]["teams"].size(), 2u);  // the later team does not exist yet
  EXPECT_EQ(value["leagues"]["divisions"][0]["id"], "div-1");
  EXPECT_EQ(value["leagues"]["tiebreakers"][0]["id"], "tb-1");
  EXPECT_FALSE(value["leagues"]["leagues"][0].contains("_id"));
  // Only the text "0" ends a boss fight.
  std::vector<std::string> fights;
  // Neither added fight has an "id", so the numeric one is listed as "numeric". The text-"0" fight
  // shows up only by being missing from the list.
  for (const Json& fight : value["fights"]["bossFights"]) fights.push_back(fight.value("id", "numeric"));
  // Sorted because the order of fights is not what this test checks.
  std::sort(fights.begin(), fights.end());
  EXPECT_EQ(fights, (std::vector<std::string>{"fight-1", "numeric"}));
  EXPECT_EQ(value["temporal"]["doc"]["gamma"], 1);
}

TEST(StreamDocument, GameDateRules) {
  struct Case {
    const char* name;
    Json sim;
    std::int32_t season_looked_up;
    std::optional<std::int32_t> tournament_looked_up;
  };
  // Each case pairs a sim with the date key the store is expected to look up. Day 99 with no
  // tournament uses season 10 and tournament -1. Day 100 uses season 10 and no tournament.
  // Tournament 2 uses season -1. Tournament -1 keeps season 5.
  std::vector<Case> cases = {
      {"season 10 day 99 without tournament", {{"season", 10}, {"day", 99}}, 10, -1},
      {"season 10 day 100", {{"season", 10}, {"day", 100}}, 10, std::nullopt},
      {"tournament 2", {{"season", 5}, {"day", 3}, {"tournament", 2}}, -1, 2},
      {"tournament -1", {{"season", 5}, {"day", 3}, {"tournament", -1}}, 5, -1},
  };
  for (const Case& c : cases) {
    EntityArchive archive;
    testing_entity_store::add_stream_world(archive, kT);
    Json sim = c.sim;
    // The sim takes force one second after the world and the stream is read at that second, so
    // this sim replaces the world's.
    archive.put("sim", kNilId, kT + 1, sim);
    archive.put("season", "season-x", kT, {{"seasonNumber", c.sim["season"]}, {"standings", "standings-12"}});
    archive.put("game_updates", "looked-up", kT, {{"id", "looked-up"}});
    // The date lists only "looked-up", so a schedule made of that single game shows the expected
    // date key was found.
    archive.add_date({c.sim["day"].get<std::int32_t>(), c.season_looked_up, c.tournament_looked_up,
                      {{"looked-up", std::nullopt, std::nullopt}}});
    archive.put("tournament", "tour-1", kT, {{"id", "tour-1"}, {"playoffs", "p-1"}});
    archive.put("playoffs", "p-1", kT, {{"round", 1}, {"rounds", Json::array()}});
    testing_tools::TempFolder folder("stream");
    MultiDatabase store = load(archive, folder);
    Json doc = stream(store, kT + 1);
    const Json& games = doc["value"]["games"];
    ASSERT_EQ(games["schedule"].size(), 1u) << c.name;
    EXPECT_EQ(games["schedule"][0]["id"], "looked-up") << c.name;
    // Only a tournament of 0 or more reads the tournament tape, and then its
    // playoffs become the postseason.
    bool reads_tournament = c.tournament_looked_up && *c.tournament_looked_up >= 0;
    EXPECT_EQ(games["tournament"].value("id", ""), reads_tournament ? "tour-1" : "") << c.name;
    EXPECT_EQ(games["postseason"].contains("playoffs"), reads_tournament) << c.name;
  }
}

TEST(StreamDocument, SpecialScheduleAndPostseasonForms) {
  EntityArchive archive;
  testing_entity_store::add_stream_world(archive, kT);
  // Phase 14 with a list of two playoffs gives "postseasons", one entry per playoffs id, in place
  // of "postseason".
  archive.put("sim", kNilId, kT + 1,
              {{"season", 22}, {"day", 3}, {"phase", 14}, {"playoffs", {"p-1", "p-2"}}});
  archive.put("season", "season-22", kT, {{"seasonNumber", 22}, {"standings", "standings-12"}});
  archive.put("game_updates", "d162b23a-9832-4e78-8d78-5d131393fd61", kT + 5, {{"id", "special"}});
  archive.put("playoffs", "p-1", kT, {{"round", 1}, {"rounds", {"r-1"}}, {"tomorrowRound", 2}});
  // p-2 has no rounds, so its round and allRounds come out empty.
  archive.put("playoffs", "p-2", kT, {{"round", 7}});
  archive.put("playoffround", "r-1", kT, {{"roundNumber", 1}, {"matchups", {"m-1", "m-0"}}});
  archive.put("playoffmatchup", "m-1", kT, {{"id", "m-1"}});
  // m-0 takes force 99 seconds after the streamed time, so the first postseason's matchups list
  // only m-1.
  archive.put("playoffmatchup", "m-0", kT + 100, {{"id", "not yet"}});
  testing_tools::TempFolder folder("stream");
  MultiDatabase store = load(archive, folder);
  Json doc = stream(store, kT + 1);
  const Json& games = doc["value"]["games"];
  // The fixed game is served even while its document is still empty.
  EXPECT_EQ(games["schedule"], Json::array({Json::object()}));
  EXPECT_FALSE(games.contains("postseason"));
  ASSERT_EQ(games["postseasons"].size(), 2u);
  const Json& first = games["postseasons"][0];
  EXPECT_EQ(keys_of(first), (std::vector<std::string>{"round", "matchups", "playoffs", "allRounds", "allMatchups",
                                                      "tomorrowRound", "tomorrowMatchups"}));
  EXPECT_EQ(first["round"]["roundNumber"], 1);
  EXPECT_EQ(first["matchups"], Json::array({{{"id", "m-1"}}}));
  // p-1 names tomorrowRound 2, but the only stored round is r-1 with roundNumber 1, so it comes
  // out empty.
  EXPECT_EQ(first["tomorrowRound"], Json::object());
  EXPECT_EQ(games["postseasons"][1]["round"], Json::object());
  EXPECT_EQ(games["postseasons"][1]["allRounds"], Json::array());
}

TEST(StreamDocument, UnderscoreIdCopiesUpToTheirLastMoment) {
  constexpr std::uint32_t kLast = 1598224979;
  EntityArchive archive;
  // The world is put at time 1000, so all of it is in force at kLast.
  testing_entity_store::add_stream_world(archive, 1000);
  testing_tools::TempFolder folder("stream");
  MultiDatabase store = load(archive, folder);
  // The "_id" copy is present up to and including kLast and gone one second later. The stream at
  // kT, earlier in this file, has no "_id" either.
  EXPECT_EQ(stream(store, kLast)["value"]["leagues"]["leagues"][0]["_id"], "league-1");
  EXPECT_EQ(stream(store, kLast)["value"]["leagues"]["subleagues"][0]["_id"], "sub-1");
  EXPECT_FALSE(stream(store, kLast + 1)["value"]["leagues"]["divisions"][0].contains("_id"));
}

TEST(StreamDocument, BadlyShapedArchiveIsAnInternalFailureAndTheStoreStaysUsable) {
  EntityArchive archive;
  testing_entity_store::add_stream_world(archive, kT);
  // A season given as text is the bad shape. It takes force only from kT + 10, so earlier times
  // are unaffected.
  archive.put("sim", kNilId, kT + 10, {{"season", "twelve"}, {"day", 3}});
  testing_tools::TempFolder folder("stream");
  MultiDatabase store = load(archive, folder);
  auto broken = store.stream_data(kT + 10);
  ASSERT_FALSE(broken.has_value());
  // A store that cannot parse its own data reports an internal failure, not a TovrelError.
  EXPECT_FALSE(broken.error().is_tovrel_error());
  // The failed stream leaves the store able to serve the earlier time.
  EXPECT_TRUE(store.stream_data(kT).has_value());
}

TEST(StreamDocument, MissingTapeIsEntityTypeNotFound) {
  testing_tools::TempFolder folder("stream-missing");
  const std::string dir = folder.path();
  EntityArchive archive;
  // There is no stream world here: only a sim and a declared game_updates type with no records.
  archive.put("sim", kNilId, kT, {{"season", 12}, {"day", 3}});
  archive.declare_type("game_updates");
  archive.write(dir);
  auto store = MultiDatabase::from_folder(dir, {}, 30);
  ASSERT_TRUE(store.has_value());
  auto document = store->stream_data(kT);
  ASSERT_FALSE(document.has_value());
  ASSERT_TRUE(document.error().is_tovrel_error());
  // The missing data is reported as a TovrelError with this exact message.
  EXPECT_EQ(document.error().tovrel_error().message(), "entity type not found");
}

}  // namespace
}  // namespace tovrel::entity_store
