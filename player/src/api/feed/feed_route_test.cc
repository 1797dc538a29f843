#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/uuid/uuid.h"
#include "player/src/api/feed/route_test_server.h"
#include "testing/common/temp_folder.h"
#include "testing/entity_store/entity_archive.h"
#include "testing/feed/feed_writer.h"
#include "tovrel_lib/src/feed/feed_database.h"

namespace tovrel::player::api {
namespace {

namespace tf = testing_tools::feed;
using Names = std::vector<std::string>;

std::string uuid_text(const tf::UuidBytes& bytes) { return platform::Uuid::from_bytes(bytes).to_string(); }

const tf::UuidBytes kTeam = tf::test_uuid(1, 1);
const tf::UuidBytes kTeamWithoutEvents = tf::test_uuid(1, 2);
const tf::UuidBytes kPlayer = tf::test_uuid(2, 1);
const tf::UuidBytes kGame = tf::test_uuid(3, 1);
const tf::UuidBytes kGameOfUnreadableEvent = tf::test_uuid(3, 2);

constexpr int kBulkEvents = 150;

tf::RecordFields event(const std::string& name, std::int8_t category = 0) {
  tf::RecordFields fields;
  fields.description = name;
  fields.category = category;
  return fields;
}

// The feed: a few named events around 2020-08-01T00:00:00Z (1596240000) and
// 2020-09-13T12:26:40Z (1600000000), one in season -1, one far in the future,
// 150 bulk events of season 12 phase 5 ("b000".."b149", a minute apart, in
// 2021), and an unreadable event that only a game's tag list reaches (an
// event of the same second, later in the index, takes its time index place).
// No phase starts, so every event's `created` is its key's time value.
class FeedRouteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing_tools::TempFolder();
    tf::FeedContents contents;
    const auto e2 = tf::event_key(11, 2, 1596239999);
    const auto e1 = tf::event_key(11, 2, 1596240000);
    const auto e3 = tf::event_key(11, 2, 1600000000);
    const auto e4 = tf::event_key(11, 3, 1600000001);
    const auto unreadable = tf::event_key(30, 0, 1500000500, 0);
    tf::RecordFields e1_fields = event("e1");
    e1_fields.teams = {0};
    contents.events = {
        {e2, event("e2", 1)},
        {e1, e1_fields},
        {e3, event("e3")},
        {e4, event("e4", 2)},
        {tf::event_key(-1, 0, 1500000000), event("old")},
        {unreadable, [] {
           tf::RecordFields fields = event("unreadable");
           fields.players = {60000};
           return fields;
         }()},
        {tf::event_key(30, 0, 1500000500, 1), event("shadow")},
        {tf::event_key(20, 0, 4000000000), event("future")},
    };
    for (int i = 0; i < kBulkEvents; ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "b%03d", i);
      contents.events.push_back({tf::event_key(12, 5, 1610000000 + 60 * i), event(name)});
    }
    contents.ids.teams = {{kTeam, 0}, {kTeamWithoutEvents, 1}};
    contents.ids.players = {{kPlayer, 0}};
    contents.ids.games = {{kGame, 0}, {kGameOfUnreadableEvent, 1}};
    auto bytes = [](const tf::EventKey& key) { return tf::Bytes(key.begin(), key.end()); };
    contents.tags.teams = {{0, {bytes(e1), bytes(e3)}}};
    contents.tags.players = {{0, {bytes(e2), bytes(e1), bytes(e3), bytes(e4)}}};
    contents.tags.games = {{0, {bytes(e3)}}, {1, {bytes(unreadable)}}};
    tf::FeedFiles files = tf::write_feed(dir_->path(), contents);
    auto db = feed::FeedDatabase::from_files(files.index, files.path, files.dict, files.id_table, files.tag_table, 50);
    ASSERT_TRUE(db.has_value()) << db.error().message();

    testing_entity_store::EntityArchive archive;
    archive.put("librarystory", "s1", 1000, testing_entity_store::Json::array({1, 2}));
    // Every file of a tapes directory counts, so the tapes get their own.
    const std::string tapes = dir_->file("tapes");
    std::filesystem::create_directory(tapes);
    archive.write(tapes);
    auto store = entity_store::MultiDatabase::from_folder(tapes, {}, 16);
    ASSERT_TRUE(store.has_value()) << store.error().message();

    server_ = new RouteTestServer(std::make_shared<entity_store::MultiDatabase>(std::move(store).value()),
                                  std::make_shared<LockedFeed>(std::move(db).value()));
  }
  static void TearDownTestSuite() {
    delete server_;
    delete dir_;
  }

  static platform::web::testing::HttpResponse get(const std::string& target) { return server_->get(target); }

  // The descriptions of the answered events, in answer order.
  static Names names(const std::string& target) {
    auto response = get(target);
    EXPECT_EQ(response.status, 200) << target << ": " << response.body;
    EXPECT_EQ(response.header("Content-Type") ? *response.header("Content-Type") : "", "application/json");
    Names result;
    for (const auto& e : nlohmann::json::parse(response.body)) result.push_back(e.at("description"));
    return result;
  }

  static testing_tools::TempFolder* dir_;
  static RouteTestServer* server_;
};

testing_tools::TempFolder* FeedRouteTest::dir_ = nullptr;
RouteTestServer* FeedRouteTest::server_ = nullptr;

const Names kBefore0800 = {"e1", "e2", "shadow", "old"};
const Names kBefore0913 = {"e3", "e1", "e2", "shadow", "old"};

TEST_F(FeedRouteTest, GlobalWithoutQueryAnswersTheNewest100EventsBeforeNow) {
  Names answer = names("/tovrel/feed/global");
  ASSERT_EQ(answer.size(), 100u);
  EXPECT_EQ(answer.front(), "b149");  // "future" lies after now
  EXPECT_EQ(answer.back(), "b050");
}

TEST_F(FeedRouteTest, AnswersTheEventsAsTheirJsonObjects) {
  auto response = get("/tovrel/feed/global?time=1596240000000&limit=1");
  auto events = nlohmann::ordered_json::parse(response.body);
  ASSERT_EQ(events.size(), 1u);
  const auto& e1 = events[0];
  EXPECT_EQ(e1["id"], "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(e1["created"], "2020-08-01T00:00:00Z");
  EXPECT_EQ(e1["season"], 11);
  EXPECT_EQ(e1["phase"], 2);
  EXPECT_EQ(e1["teamTags"], nlohmann::ordered_json::array({uuid_text(kTeam)}));
  EXPECT_EQ(e1["nuts"], 0);
  EXPECT_EQ(e1["tournament"], -1);
}

TEST_F(FeedRouteTest, GlobalSelectsByPhaseOnlyWithBothSeasonAndPhase) {
  struct Case {
    std::string query;
    Names first;  // the first answered events
    std::size_t size;
  };
  const std::vector<Case> cases = {
      // Default limit 1000 by phase: all 150, oldest first.
      {"season=12&phase=5", {"b000", "b001"}, 150},
      {"season=12&phase=5&limit=5", {"b000", "b001", "b002", "b003", "b004"}, 5},
      {"season=11&phase=2", {"e2", "e1", "e3"}, 3},
      {"season=-1&phase=0", {"old"}, 1},
      // A limit is only a bound; one past the 64-bit range is absent.
      {"season=11&phase=2&limit=18446744073709551615", {"e2", "e1", "e3"}, 3},
      {"season=12&phase=5&limit=18446744073709551616", {"b000"}, 150},
      // Moment and category play no part.
      {"season=11&phase=2&time=0&category=5", {"e2", "e1", "e3"}, 3},
      {"season=11&phase=2&id=nonsense", {"e2", "e1", "e3"}, 3},
      // One of the two, or a phase out of range: a selection by time with
      // the default limit of 100.
      {"season=12", {"b149", "b148"}, 100},
      {"phase=5", {"b149", "b148"}, 100},
      {"season=12&phase=256", {"b149", "b148"}, 100},
      {"season=12&phase=-1", {"b149", "b148"}, 100},
      {"season=12&season=12&phase=5", {"b149", "b148"}, 100},
  };
  for (const Case& c : cases) {
    Names answer = names("/tovrel/feed/global?" + c.query);
    EXPECT_EQ(answer.size(), c.size) << c.query;
    ASSERT_GE(answer.size(), c.first.size()) << c.query;
    EXPECT_EQ(Names(answer.begin(), answer.begin() + c.first.size()), c.first) << c.query;
  }
}

TEST_F(FeedRouteTest, GlobalSelectsByTimeStartAndCategory) {
  struct Case {
    std::string query;
    Names expected;
  };
  const std::vector<Case> cases = {
      {"time=1600000000000", kBefore0913},
      // Milliseconds: the event of 00:00:00 is at or before 00:00:00.000 but
      // not before 23:59:59.999.
      {"time=1596240000000", kBefore0800},
      {"time=1596239999999", {"e2", "shadow", "old"}},
      // start wins over time; a blank (written + or %20) may stand for T; an
      // offset written %2B is honoured.
      {"time=1600000000000&start=2020-08-01T00:00:00Z", kBefore0800},
      {"start=2020-08-01+00:00:00Z", kBefore0800},
      {"start=2020-08-01%2000:00:00Z", kBefore0800},
      {"start=2020-08-01T02:00:00%2B02:00", kBefore0800},
      {"start=2020-08-01T01:59:59%2B02:00", {"e2", "shadow", "old"}},
      // Category filter; -3 and out-of-range values keep every event.
      {"time=1596240000000&category=1", {"e2"}},
      {"time=1596240000000&category=-3", kBefore0800},
      {"time=1596240000000&category=128", kBefore0800},
      {"time=1596240000000&category=7", {}},
      // The hour alone holds one match, enough for limit 1.
      {"time=1596240000000&limit=1", {"e1"}},
      {"time=1596240000000&limit=0", {}},
      {"time=-1", {}},
      // Malformed and repeated values are absent: the moment is now.
      {"time=soon&limit=1", {"b149"}},
      {"time=1&time=2&limit=1", {"b149"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names("/tovrel/feed/global?" + c.query), c.expected) << c.query;
  }
}

TEST_F(FeedRouteTest, TagKindsSelectTheListOfTheirTeamPlayerOrGame) {
  struct Case {
    std::string target;
    Names expected;
  };
  const std::string player = uuid_text(kPlayer);
  std::string player_simple;
  for (char c : player) {
    if (c != '-') player_simple += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  const std::vector<Case> cases = {
      {"/tovrel/feed/team?id=" + uuid_text(kTeam), {"e3", "e1"}},
      {"/tovrel/feed/player?id=" + player, {"e4", "e3", "e1", "e2"}},
      // All three UUID forms, either case.
      {"/tovrel/feed/player?id=" + player_simple + "&time=1596240000000", {"e1", "e2"}},
      {"/tovrel/feed/player?id=urn:uuid:" + player + "&limit=2", {"e1", "e2"}},
      {"/tovrel/feed/player?id=" + player + "&category=2", {"e4"}},
      {"/tovrel/feed/player?id=" + player + "&start=2020-08-01T00:00:00Z&time=1600000000000", {"e1", "e2"}},
      // Season and phase play no part for a tag kind.
      {"/tovrel/feed/game?id=" + uuid_text(kGame) + "&season=12&phase=5", {"e3"}},
      {"/tovrel/feed/game?id=" + uuid_text(kGame) + "&time=1596240000000", {}},
      {"/tovrel/feed/team?id=" + uuid_text(kTeamWithoutEvents), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(names(c.target), c.expected) << c.target;
}

TEST_F(FeedRouteTest, LibraryErrorsAnswerTheirMessage) {
  const std::string unknown = uuid_text(tf::test_uuid(1, 99));
  struct Case {
    std::string target;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"/tovrel/feed/team", "entity not found"},
      {"/tovrel/feed/player?season=12&phase=5", "entity not found"},
      {"/tovrel/feed/team?id=" + uuid_text(kTeam) + "&id=" + uuid_text(kTeam), "entity not found"},
      {"/tovrel/feed/team?id=" + unknown, "entity not found"},
      {"/tovrel/feed/player?id=" + uuid_text(kTeam), "entity not found"},  // a team's UUID
      {"/tovrel/feed/Team?id=" + uuid_text(kTeam), "entity type not found"},
      {"/tovrel/feed/%47lobal", "entity type not found"},
      {"/tovrel/feed/games", "entity type not found"},
      // Without `id` the library route steps aside and the feed route
      // answers the kind "story".
      {"/tovrel/feed/story", "entity type not found"},
      {"/tovrel/feed/story?time=1600000000000", "entity type not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    expect_error_answer(get(c.target), c.message);
  }
}

TEST_F(FeedRouteTest, AnEventThatCannotBeReadFailsTheSelectionWithItsError) {
  auto response = get("/tovrel/feed/game?id=" + uuid_text(kGameOfUnreadableEvent));
  EXPECT_EQ(response.status, 500);
  EXPECT_TRUE(response.body.starts_with("IO/ERR ")) << response.body;
  EXPECT_EQ(response.header("Content-Type"), nullptr);
}

TEST_F(FeedRouteTest, BadMomentsAndIdsAreHandlerFailuresAndTheFeedServesOn) {
  const std::vector<std::string> targets = {
      // A raw "+" reads as a blank, which breaks the offset.
      "/tovrel/feed/global?start=2020-08-01T02:00:00+02:00",
      "/tovrel/feed/global?start=yesterday",
      "/tovrel/feed/global?start=",
      "/tovrel/feed/global?time=253402300800000",  // 10000-01-01T00:00:00Z
      "/tovrel/feed/global?time=-62167219200001",
      "/tovrel/feed/global?time=9223372036854775807",
      // The moments are read before the kind is looked at.
      "/tovrel/feed/Team?start=yesterday",
      "/tovrel/feed/story?time=-9223372036854775808",
      "/tovrel/feed/team?id=not-a-uuid",
      "/tovrel/feed/team?id={" + uuid_text(kTeam) + "}",
  };
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    expect_default_page(get(target), 500);
  }
  // The feed's lock was released each time.
  EXPECT_EQ(names("/tovrel/feed/global?time=1596240000000"), kBefore0800);
  // The ends of the accepted range.
  EXPECT_EQ(names("/tovrel/feed/global?time=253402300799999&limit=1"), Names{"future"});
  EXPECT_EQ(names("/tovrel/feed/global?time=-62167219200000"), Names{});
}

TEST_F(FeedRouteTest, StoryWithAnIdIsTheLibraryRoute) {
  auto response = get("/tovrel/feed/story?id=s1");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "[1,2]");
}

}  // namespace
}  // namespace tovrel::player::api
