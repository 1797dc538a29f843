// The v2 routes over HTTP: the real routes mounted on an in-process server
// (route_test_fixture.h) with a store written for the test.
#include "player/src/api/v2/v2_routes.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "platform/web/testing/http_client.h"
#include "player/src/api/common/page_cache.h"
#include "player/src/api/common/route_lanes.h"
#include "player/src/api/common/route_test_fixture.h"
#include "player/src/api/common/route_state.h"
#include "player/src/api/common/route_test_fixture.h"
#include "testing/common/temp_folder.h"
#include "testing/entity_store/entity_archive.h"
#include "tovrel_lib/src/entity_store/multi_database.h"

namespace tovrel::player::api {
namespace {

using Json = nlohmann::ordered_json;
using platform::web::testing::HttpResponse;

constexpr std::uint32_t kWorldTime = 1596747050;  // 100 s before the stream window

// Entities of type "player" (times are seconds after the epoch):
//   p1   {"name":"one","v":1} at 100, {"name":"one","v":2} at 200
//   p2   {"name":"two"} at 150
//   p3   {"name":"three"} at 300, so the empty base document before that
//   gone {"name":"gone"} at 100, the empty object from 250 on
//   nul, arr, txt: null, [] and "" from 100 on
// plus a whole stream world at kWorldTime (teams team-1 and team-2 included).
void write_archive(const std::string& directory, bool with_stream_world) {
  testing_entity_store::EntityArchive archive;
  archive.put("player", "p1", 100, {{"name", "one"}, {"v", 1}});
  archive.put("player", "p1", 200, {{"name", "one"}, {"v", 2}});
  archive.put("player", "p2", 150, {{"name", "two"}});
  archive.put("player", "p3", 300, {{"name", "three"}});
  archive.put("player", "gone", 100, {{"name", "gone"}});
  archive.put("player", "gone", 250, Json::object());
  archive.put("player", "nul", 100, Json());
  archive.put("player", "arr", 100, Json::array());
  archive.put("player", "txt", 100, "");
  if (with_stream_world) testing_entity_store::add_stream_world(archive, kWorldTime);
  archive.write(directory);
}

class V2Routes : public RouteTestFixture {
 protected:
  struct Options {
    std::size_t page_capacity = 20;
    std::uint32_t stream_step = 5;
    bool stream_world = true;
  };

  void start(Options options) {
    write_archive(dir_.path(), options.stream_world);
    auto store = entity_store::MultiDatabase::from_folder(dir_.path(), {}, 30);
    ASSERT_TRUE(store.has_value()) << store.error().message();
    platform::web::Server& server = make_server(4);
    auto shared_store = std::make_shared<entity_store::MultiDatabase>(std::move(store).value());
    // The routes run on their lanes, as in the program: the quick answers of
    // ready entities included.
    std::vector<std::string> types;
    for (const auto& [type, database] : shared_store->tapes()) types.push_back(type);
    server.state().manage(std::make_shared<RouteLanes>(server_->runtime().work_pool(), 4, types,
                                                       std::vector<std::string>{}, false));
    server.state().manage(std::move(shared_store));
    server.state().manage(std::make_shared<PageCache>(options.page_capacity));
    server.state().manage(std::make_shared<StreamDataStep>(StreamDataStep{options.stream_step}));
    ASSERT_TRUE(server.mount("/tovrel/v2", v2_routes()).has_value());
    start_server();
  }
  void start() { start(Options{}); }

  // A 200 JSON answer, parsed.
  Json page(const std::string& target) {
    HttpResponse response = get(target);
    EXPECT_EQ(response.status, 200) << target << ": " << response.body;
    const std::string* type = response.header("Content-Type");
    EXPECT_TRUE(type != nullptr && *type == "application/json") << target;
    return response.status == 200 ? Json::parse(response.body) : Json::object({{"items", Json::array()}});
  }

  static std::vector<std::string> ids(const Json& answer) {
    std::vector<std::string> out;
    for (const Json& item : answer["items"]) out.push_back(item["entityId"].get<std::string>());
    return out;
  }
  static std::vector<std::string> valid_froms(const Json& answer) {
    std::vector<std::string> out;
    for (const Json& item : answer["items"]) out.push_back(item["validFrom"].get<std::string>());
    return out;
  }
  static std::string token(const Json& answer) {
    return answer["nextPage"].is_string() ? answer["nextPage"].get<std::string>() : "";
  }

  testing_tools::TempFolder dir_;
};

using Ids = std::vector<std::string>;

// ---- entities ----

TEST_F(V2Routes, EntitiesReadsEachIdAtTheMomentFromTheLastIdToTheFirst) {
  start();
  HttpResponse response = get("/tovrel/v2/entities?type=player&id=p1,p2,p3&at=1970-01-01T00:02:30Z");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(*response.header("Content-Type"), "application/json");
  // p3 did not exist yet: its empty base document is left out.
  EXPECT_EQ(response.body,
            "{\"nextPage\":null,\"items\":["
            "{\"entityId\":\"p2\",\"hash\":\"\",\"validFrom\":\"1970-01-01T00:02:30Z\",\"validTo\":null,"
            "\"data\":{\"name\":\"two\"}},"
            "{\"entityId\":\"p1\",\"hash\":\"\",\"validFrom\":\"1970-01-01T00:01:40Z\",\"validTo\":null,"
            "\"data\":{\"name\":\"one\",\"v\":1}}]}");

  // The offset counts; "%2B" is a plus sign (a bare "+" reads as a blank).
  EXPECT_EQ(ids(page("/tovrel/v2/entities?type=player&id=p1,p2,p3&at=1970-01-01T02:02:30%2B02:00")),
            (Ids{"p2", "p1"}));
  // Without `at`, and with an `at` before 1970 that wraps to the top of the
  // 32-bit range, every entity is at its latest version.
  for (const char* at : {"", "&at=1969-12-31T23:59:59Z"}) {
    Json latest = page(std::string("/tovrel/v2/entities?type=player&id=p1,p3") + at);
    EXPECT_EQ(ids(latest), (Ids{"p3", "p1"})) << at;
    EXPECT_EQ(latest["items"][1]["data"]["v"], 2) << at;
  }
  // An id named twice is answered twice.
  EXPECT_EQ(ids(page("/tovrel/v2/entities?type=player&id=p2,p2")), (Ids{"p2", "p2"}));
}

TEST_F(V2Routes, EntitiesWithoutIdsListEveryEntityOfTheType) {
  start();
  Json all = page("/tovrel/v2/entities?type=player&at=1970-01-01T00:02:30Z");
  Ids listed = ids(all);
  EXPECT_EQ(std::multiset<std::string>(listed.begin(), listed.end()),
            (std::multiset<std::string>{"p1", "p2", "gone", "nul", "arr", "txt"}));
  EXPECT_TRUE(all["nextPage"].is_null());
  // The type is lower-cased; the first of two `type` values counts.
  EXPECT_EQ(ids(page("/tovrel/v2/entities?type=TEAM&id=team-1")), (Ids{"team-1"}));
  EXPECT_EQ(ids(page("/tovrel/v2/entities?type=Team&type=player&id=team-2")), (Ids{"team-2"}));
}

TEST_F(V2Routes, EntitiesDropEmptyObjectsBeforeTheFullPageTest) {
  start();
  // null, [] and "" stay; only the empty object goes.
  EXPECT_EQ(ids(page("/tovrel/v2/entities?type=player&id=gone,nul,arr,txt")), (Ids{"txt", "arr", "nul"}));
  // Five fetched, one dropped: the page is short, so there is no next page
  // although p1 was never visited.
  Json thinned = page("/tovrel/v2/entities?type=player&id=p1,p2,p3,gone,nul,arr&count=5");
  EXPECT_EQ(ids(thinned), (Ids{"arr", "nul", "p3", "p2"}));
  EXPECT_TRUE(thinned["nextPage"].is_null());
}

TEST_F(V2Routes, EntitiesPageWithATokenUntilAnEmptyPage) {
  start();
  Json first = page("/tovrel/v2/entities?type=player&id=p1,p2,p3,txt&count=2");
  EXPECT_EQ(ids(first), (Ids{"txt", "p3"}));
  const std::string next = token(first);
  ASSERT_EQ(next.size(), kPageTokenLength);
  // A continued page reads neither `id` nor `at`, even malformed.
  Json second = page("/tovrel/v2/entities?type=player&count=2&id=zzz&at=nonsense&page=" + next);
  EXPECT_EQ(ids(second), (Ids{"p2", "p1"}));
  EXPECT_EQ(token(second), next);
  Json third = page("/tovrel/v2/entities?type=player&count=2&page=" + next);
  EXPECT_EQ(ids(third), Ids{});
  EXPECT_TRUE(third["nextPage"].is_null());

  // count=0: no records and yet a token, each time.
  Json none = page("/tovrel/v2/entities?type=player&id=p1&count=0");
  EXPECT_EQ(ids(none), Ids{});
  const std::string zero = token(none);
  ASSERT_FALSE(zero.empty());
  EXPECT_EQ(token(page("/tovrel/v2/entities?type=player&count=0&page=" + zero)), zero);
  EXPECT_EQ(ids(page("/tovrel/v2/entities?type=player&page=" + zero)), (Ids{"p1"}));
}

TEST_F(V2Routes, EntitiesSortAPageByValidFromWhenAsked) {
  start();
  const std::string base = "/tovrel/v2/entities?type=player&id=p2,p3,arr,txt";
  EXPECT_EQ(ids(page(base)), (Ids{"txt", "arr", "p3", "p2"}));
  // txt and arr share a validFrom (100): Asc keeps their fetched order and
  // Desc reverses it.
  EXPECT_EQ(ids(page(base + "&order=asc")), (Ids{"txt", "arr", "p2", "p3"}));
  EXPECT_EQ(ids(page(base + "&order=DESC")), (Ids{"p3", "p2", "arr", "txt"}));
  EXPECT_EQ(ids(page(base + "&order=dEsC")), (Ids{"p3", "p2", "arr", "txt"}));
  for (const char* unsorted : {"&order=descending", "&order=", "&order=asc&order=desc"}) {
    EXPECT_EQ(ids(page(base + unsorted)), (Ids{"txt", "arr", "p3", "p2"})) << unsorted;
  }
}

TEST_F(V2Routes, QueryValuesAreReadLeniently) {
  start();
  // Four entities; a page size of 2 shows whether `count` was read.
  const std::string base = "/tovrel/v2/entities?type=player&id=p1,p2,p3,txt";
  struct Case {
    const char* query;
    std::size_t items;
  };
  const Case cases[] = {
      {"&count=2", 2},      {"&count=%2B2", 2},   {"&count=2&count=2", 4}, {"&count=abc", 4},
      {"&count=-1", 4},     {"&count=", 4},       {"&count", 4},           {"&count=+2", 4},
      {"&foo=1&count=2", 2}, {"&_method=PUT&count=2", 2}, {"&count=18446744073709551616", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(page(base + c.query)).size(), c.items) << c.query;

  // "+" is a blank and "%2C" a comma.
  expect_error("/tovrel/v2/entities?type=player&id=p1+p2", "entity not found");
  EXPECT_EQ(ids(page("/tovrel/v2/entities?type=player&id=p1%2Cp2")), (Ids{"p2", "p1"}));
}

TEST_F(V2Routes, EntitiesErrorAnswers) {
  start();
  expect_error("/tovrel/v2/entities?type=nosuch", "entity type not found");
  expect_error("/tovrel/v2/entities?type=nosuch&id=p1", "entity type not found");
  expect_error("/tovrel/v2/entities?type=", "entity type not found");
  expect_error("/tovrel/v2/entities?type=player&id=p1,nobody,p2", "entity not found");
  expect_error("/tovrel/v2/entities?type=player&id=", "entity not found");  // one empty id
  expect_error("/tovrel/v2/entities?type=player&page=AAAAAAAAAAAAAAAA", "invalid page token");
  expect_handler_failure("/tovrel/v2/entities?type=player&at=yesterday");
  expect_handler_failure("/tovrel/v2/entities?type=player&at=2020-08-01T00:00:00");  // no offset

  // A query without `type` steps aside: no other route matches, so 404.
  for (const char* target : {"/tovrel/v2/entities", "/tovrel/v2/entities?Type=player", "/tovrel/v2/entities?id=p1"}) {
    EXPECT_EQ(get(target).status, 404) << target;
  }
  // The server serves on.
  EXPECT_EQ(ids(page("/tovrel/v2/entities?type=player&id=p2")), (Ids{"p2"}));
}

TEST_F(V2Routes, AFailedIdOnAContinuedPageIsUsedUp) {
  start();
  Json first = page("/tovrel/v2/entities?type=player&id=p1,nobody,p2&count=1");
  EXPECT_EQ(ids(first), (Ids{"p2"}));
  const std::string next = token(first);
  expect_error("/tovrel/v2/entities?type=player&count=1&page=" + next, "entity not found");
  EXPECT_EQ(ids(page("/tovrel/v2/entities?type=player&count=1&page=" + next)), (Ids{"p1"}));
}

// ---- the page cache across routes ----

TEST_F(V2Routes, ATokenCarriesTheWalkNotTheRouteOrType) {
  start();
  Json first = page("/tovrel/v2/entities?type=player&id=p1,p1,p2&at=1970-01-01T00:02:30Z&count=1");
  const std::string next = token(first);
  // The versions route resumes the entities walk: p1 as it was at 150.
  Json resumed = page("/tovrel/v2/versions?type=player&count=1&page=" + next);
  EXPECT_EQ(ids(resumed), (Ids{"p1"}));
  EXPECT_EQ(resumed["items"][0]["data"]["v"], 1);
  // Another type: the id it lacks is "entity not found", and is used up.
  expect_error("/tovrel/v2/versions?type=team&count=1&page=" + next, "entity not found");
  EXPECT_TRUE(page("/tovrel/v2/entities?type=player&count=1&page=" + next)["nextPage"].is_null());
}

TEST_F(V2Routes, TheLeastRecentlyUsedTokenIsForgotten) {
  start(Options{.page_capacity = 2});
  auto full_first_page = [&] { return token(page("/tovrel/v2/entities?type=player&id=p1,p2&count=1")); };
  std::string a = full_first_page();
  std::string b = full_first_page();
  EXPECT_EQ(ids(page("/tovrel/v2/entities?type=player&count=0&page=" + a)), Ids{});  // a is the most recent now
  std::string c = full_first_page();
  expect_error("/tovrel/v2/versions?type=player&page=" + b, "invalid page token");
  EXPECT_EQ(ids(page("/tovrel/v2/entities?type=player&count=1&page=" + a)), (Ids{"p1"}));
  EXPECT_EQ(ids(page("/tovrel/v2/entities?type=player&count=1&page=" + c)), (Ids{"p1"}));
}

TEST_F(V2Routes, WithCapacityZeroATokenIsInvalidAtOnce) {
  start(Options{.page_capacity = 0});
  Json first = page("/tovrel/v2/entities?type=player&id=p1,p2&count=1");
  ASSERT_EQ(token(first).size(), kPageTokenLength);
  expect_error("/tovrel/v2/entities?type=player&page=" + token(first), "invalid page token");
}

// ---- versions, ordinary mode ----

TEST_F(V2Routes, VersionsListEachEntitysVersionsInTimeOrder) {
  start();
  Json both = page("/tovrel/v2/versions?type=player&id=p1,p2");
  EXPECT_EQ(ids(both), (Ids{"p2", "p1", "p1"}));
  EXPECT_EQ(valid_froms(both), (Ids{"1970-01-01T00:02:30Z", "1970-01-01T00:01:40Z", "1970-01-01T00:03:20Z"}));
  EXPECT_TRUE(both["items"][0]["validTo"].is_null());
  EXPECT_EQ(valid_froms(page("/tovrel/v2/versions?type=player&id=p1,p2&order=desc")),
            (Ids{"1970-01-01T00:03:20Z", "1970-01-01T00:02:30Z", "1970-01-01T00:01:40Z"}));

  // after < time <= before.
  EXPECT_EQ(valid_froms(page("/tovrel/v2/versions?type=player&id=p1&after=1970-01-01T00:01:40Z")),
            (Ids{"1970-01-01T00:03:20Z"}));
  EXPECT_EQ(valid_froms(page("/tovrel/v2/versions?type=player&id=p1&before=1970-01-01T00:01:40Z")),
            (Ids{"1970-01-01T00:01:40Z"}));
  EXPECT_EQ(ids(page("/tovrel/v2/versions?type=player&id=p1&after=1970-01-01T00:03:20Z"
                     "&before=1970-01-01T00:01:40Z")),
            Ids{});
  // The empty object is a version like any other here.
  EXPECT_EQ(page("/tovrel/v2/versions?type=player&id=gone")["items"][1]["data"], Json::object());
  // Every id of the type without `id`.
  EXPECT_EQ(ids(page("/tovrel/v2/versions?type=Player")).size(), 9u);
}

TEST_F(V2Routes, OneEntitysVersionsCanSpanPages) {
  start();
  Json first = page("/tovrel/v2/versions?type=player&id=p1,p2&count=1");
  const std::string next = token(first);
  EXPECT_EQ(valid_froms(first), (Ids{"1970-01-01T00:02:30Z"}));
  // A continued page keeps the walk's bounds: `after` here is not read.
  const std::string more = "/tovrel/v2/versions?type=player&count=1&after=bad&page=" + next;
  EXPECT_EQ(valid_froms(page(more)), (Ids{"1970-01-01T00:01:40Z"}));
  Json third = page(more);
  EXPECT_EQ(valid_froms(third), (Ids{"1970-01-01T00:03:20Z"}));
  EXPECT_EQ(token(third), next);
  EXPECT_TRUE(page(more)["nextPage"].is_null());
}

TEST_F(V2Routes, VersionsErrorAnswers) {
  start();
  expect_error("/tovrel/v2/versions?type=nosuch", "entity type not found");
  expect_error("/tovrel/v2/versions?type=player&id=nobody", "entity not found");
  expect_error("/tovrel/v2/versions?type=player&page=0123456789abcdef", "invalid page token");
  expect_handler_failure("/tovrel/v2/versions?type=player&before=soon");
  expect_handler_failure("/tovrel/v2/versions?type=player&after=2020-13-01T00:00:00Z");
  EXPECT_EQ(get("/tovrel/v2/versions?before=2020-01-01T00:00:00Z").status, 404);
  EXPECT_EQ(ids(page("/tovrel/v2/versions?type=player&id=p2")), (Ids{"p2"}));
}

// ---- versions, stream mode ----

TEST_F(V2Routes, StreamModeWrapsOneDocumentPerMoment) {
  start();
  HttpResponse one = get("/tovrel/v2/versions?type=Stream&after=2020-08-06T20:52:30Z&page=ignored&id=ignored");
  ASSERT_EQ(one.status, 200) << one.body;
  Json answer = Json::parse(one.body);
  EXPECT_TRUE(answer["nextPage"].is_null());
  ASSERT_EQ(answer["items"].size(), 1u);
  const Json& item = answer["items"][0];
  EXPECT_EQ(item["entityId"], "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(item["hash"], "");
  EXPECT_EQ(item["validFrom"], "2020-08-06T20:52:30Z");
  EXPECT_EQ(item["validTo"], "2020-08-06T20:52:31+00:00");  // one second inside the window
  EXPECT_EQ(item["data"]["value"]["games"]["sim"]["season"], 12);
  EXPECT_EQ(one.body.find("\"validTo\":\"2020-08-06T20:52:31+00:00\",\"data\":{\"value\":"), 
            one.body.find("\"validTo\""));  // key order: validFrom, validTo, data

  Json past = page("/tovrel/v2/versions?type=STREAM&after=2020-08-06T20:54:30Z");
  ASSERT_EQ(past["items"].size(), 1u);
  EXPECT_EQ(past["items"][0]["validTo"], "2020-08-06T20:54:35+00:00");

  Json ten = page("/tovrel/v2/versions?type=stream&after=2020-08-06T20:53:00Z&before=2020-08-06T20:53:10Z&count=2");
  ASSERT_EQ(ten["items"].size(), 10u);
  EXPECT_EQ(ten["items"][9]["validFrom"], "2020-08-06T20:53:09Z");
  Json reversed =
      page("/tovrel/v2/versions?type=stream&after=2020-08-06T20:53:00Z&before=2020-08-06T20:53:03Z&order=desc");
  EXPECT_EQ(valid_froms(reversed), (Ids{"2020-08-06T20:53:02Z", "2020-08-06T20:53:01Z", "2020-08-06T20:53:00Z"}));

  // before alone: count moments one step apart, ending one step before it.
  EXPECT_EQ(valid_froms(page("/tovrel/v2/versions?type=stream&before=2020-08-06T21:00:00Z&count=2")),
            (Ids{"2020-08-06T20:59:50Z", "2020-08-06T20:59:55Z"}));
  EXPECT_EQ(get("/tovrel/v2/versions?type=stream").body, "{\"nextPage\":null,\"items\":[]}");
  EXPECT_EQ(ids(page("/tovrel/v2/versions?type=stream&after=2020-08-06T21:00:00Z&before=2020-08-06T21:00:00Z")),
            Ids{});
}

TEST_F(V2Routes, StreamModeFailures) {
  start();
  // Before the world existed the sim has no season: the document cannot be
  // built, and nothing of the series is answered.
  expect_handler_failure("/tovrel/v2/versions?type=stream&after=2020-08-06T20:50:40Z&before=2020-08-06T20:51:00Z");
  expect_handler_failure("/tovrel/v2/versions?type=stream&after=later");
  expect_handler_failure("/tovrel/v2/versions?type=stream&after=2020-08-06T20:53:00Z&before=never");
  EXPECT_EQ(page("/tovrel/v2/versions?type=stream&after=2020-08-06T20:53:00Z")["items"].size(), 1u);
}

TEST_F(V2Routes, StreamModeWithoutTapesAnswersTheStoreError) {
  start(Options{.stream_world = false});
  expect_error("/tovrel/v2/versions?type=stream&after=2020-08-06T20:53:00Z", "entity type not found");
}

TEST_F(V2Routes, StreamStepZeroFailsOutsideTheWindowOnly) {
  start(Options{.stream_step = 0});
  expect_handler_failure("/tovrel/v2/versions?type=stream&after=2020-08-06T20:54:30Z");
  expect_handler_failure("/tovrel/v2/versions?type=stream");
  EXPECT_EQ(page("/tovrel/v2/versions?type=stream&after=2020-08-06T20:54:29Z&count=2")["items"].size(), 2u);
}

}  // namespace
}  // namespace tovrel::player::api
