// Many clients at once against all the routes that page or lock: first and
// continued pages of the entities, versions and game updates listings, feed
// queries and site-asset rebuilds, a fixed number of scenarios per client.
// Every answer must be well-formed and right, no valid request may fail, and
// the server must serve normally afterwards. A lock taken in the wrong order
// shows up here as a hang (each request times out after a few seconds).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/uuid/uuid.h"
#include "platform/web/testing/http_client.h"
#include "platform/web/testing/test_server.h"
#include "player/src/api/common/page_cache.h"
#include "player/src/api/feed/feed_routes.h"
#include "player/src/api/common/route_lanes.h"
#include "player/src/api/v1/site_routes.h"
#include "player/src/api/v1/v1_routes.h"
#include "player/src/api/v2/v2_routes.h"
#include "player/src/api/common/route_state.h"
#include "testing/common/temp_folder.h"
#include "testing/entity_store/entity_archive.h"
#include "testing/feed/feed_writer.h"
#include "testing/site/site_writer.h"
#include "tovrel_lib/src/entity_store/multi_database.h"
#include "tovrel_lib/src/site/manager.h"

namespace tovrel::player::api {
namespace {

namespace tf = testing_tools::feed;
using Json = nlohmann::ordered_json;
using platform::web::testing::HttpConnection;
using platform::web::testing::HttpResponse;

// Each client runs on its own thread with its own keep-alive connection.
constexpr int kClients = 64;
// Scenarios per client, each of one to a few dozen requests: the run makes
// some 47,000 requests in all, 64 at a time (a second or two in a Release
// build).
constexpr int kScenariosPerClient = 100;
// Each entity has versions valid from 100, 200 and 300 seconds after the epoch (100 * v below).
constexpr int kEntities = 30;   // "p00".."p29", three versions each
// Each game has updates at 1000, 2000 and 3000 seconds after the epoch (1000 * v below).
constexpr int kGames = 12;      // "g00".."g11", three versions each
constexpr int kFeedEvents = 40;
// Asset versions 0 to 2 can be asked for; a random one is rebuilt in each asset scenario.
constexpr int kAssetVersions = 3;

// Prefix plus the number as two digits, e.g. ('p', 7) gives "p07"; the eight-byte buffer holds
// this for any n below 100.
std::string numbered(char prefix, int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%c%02d", prefix, n);
  return text;
}

// Comma-joined ids from 0 up to n - 1, e.g. ('g', 3) gives "g00,g01,g02".
std::string id_list(char prefix, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + numbered(prefix, i);
  return out;
}

// Every version has its own body: "version v" then 2000 copies of the letter 'a' + v, so version 1
// is padded with 'b'.
std::vector<std::uint8_t> asset_version(int v) {
  std::string text = "<html>version " + std::to_string(v) + std::string(2000, static_cast<char>('a' + v)) + "</html>";
  return {text.begin(), text.end()};
}

// The one team every feed event is tagged with.
const tf::UuidBytes kTeam = tf::test_uuid(1, 1);

class ConcurrentClients : public ::testing::Test {
 protected:
  // Writes the entity tapes, a site with one paged resource and a feed into three temporary
  // folders, loads each and fails the test at once if any load fails, then mounts all routes on an
  // eight-thread test server.
  void SetUp() override {
    const std::string tapes = dir_.file("tapes"), site = dir_.file("site"), feed = dir_.file("feed");
    for (const auto& sub : {tapes, site, feed}) std::filesystem::create_directory(sub);

    testing_entity_store::EntityArchive archive;
    for (int i = 0; i < kEntities; ++i)
      for (int v = 1; v <= 3; ++v) archive.put("player", numbered('p', i), 100 * v, {{"n", i}, {"v", v}});
    for (int i = 0; i < kGames; ++i)
      for (int v = 1; v <= 3; ++v) archive.put("game_updates", numbered('g', i), 1000 * v, {{"game", i}, {"v", v}});
    archive.write(tapes);
    auto store = entity_store::MultiDatabase::from_folder(tapes, {}, 8);
    ASSERT_TRUE(store.has_value()) << store.error().message();

    std::vector<std::vector<std::uint8_t>> versions;
    for (int v = 0; v < kAssetVersions; ++v) versions.push_back(asset_version(v));
    testing_tools::write_site_resource(site, "index", asset_version(9), versions,
                                       {{"2020-08-01T00:00:00Z", "/", 0}});
    auto resources = site::ResourceManager::from_folder(site);
    ASSERT_TRUE(resources.has_value()) << resources.error().message();

    tf::FeedContents contents;
    contents.ids.teams = {{kTeam, 0}};
    std::vector<tf::Bytes> team_keys;
    for (int i = 0; i < kFeedEvents; ++i) {
      // Each event's time is 60 seconds after the previous one, so event 39 is the newest.
      tf::EventKey key = tf::event_key(12, 5, 1600000000 + 60 * i);
      tf::RecordFields fields;
      fields.description = "event " + std::to_string(i);
      fields.teams = {0};
      contents.events.push_back({key, fields});
      team_keys.emplace_back(key.begin(), key.end());
    }
    // The team's tag lists the events' keys in the order written, oldest first.
    contents.tags.teams = {{0, team_keys}};
    tf::FeedFiles files = tf::write_feed(feed, contents);
    auto events = feed::FeedDatabase::from_files(files.index, files.path, files.dict, files.id_table, files.tag_table, 8);
    ASSERT_TRUE(events.has_value()) << events.error().message();

    server_ = std::make_unique<platform::web::testing::TestServer>(8);
    auto& state = server_->state();
    state.manage(std::make_shared<entity_store::MultiDatabase>(std::move(store).value()));
    auto manager = std::make_shared<site::ResourceManager>(std::move(resources).value());
    state.manage(std::make_shared<v1::SiteUpdatesAnswer>(manager));
    state.manage(std::move(manager));
    state.manage(std::make_shared<LockedFeed>(std::move(events).value()));
    // Tokens are continued at once by the client that got them; this is far
    // more walks than can be inserted while any one client waits.
    // The routes run on their lanes, as in the program.
    state.manage(std::make_shared<RouteLanes>(server_->runtime().work_pool(), 8,
                                              state.get<entity_store::MultiDatabase>(),
                                              state.get<site::ResourceManager>(), true));
    state.manage(std::make_shared<PageCache>(16384));
    state.manage(std::make_shared<StreamDataStep>(StreamDataStep{5}));
    platform::web::Server& server = server_->server();
    // The v2, v1, feed and library routes are mounted side by side, feed and library both under
    // /tovrel, so every kind of request shares one server.
    ASSERT_TRUE(server.mount("/tovrel/v2", v2_routes()).has_value());
    ASSERT_TRUE(server.mount("/tovrel/v1", v1_routes()).has_value());
    ASSERT_TRUE(server.mount("/tovrel", feed_routes()).has_value());
    ASSERT_TRUE(server.mount("/tovrel", library_routes()).has_value());
    auto started = server_->start();
    ASSERT_TRUE(started.has_value()) << started.error().detail();
  }

  // The server is stopped here, before the temporary folder it reads from is removed with the
  // fixture.
  void TearDown() override { server_.reset(); }

  testing_tools::TempFolder dir_;
  std::unique_ptr<platform::web::testing::TestServer> server_;
};

// One client: a keep-alive connection (opened again if the server closes
// it) and the first problem it met.
class Client {
 public:
  // A fixed seed per client keeps each client's sequence of scenarios the same from run to run.
  Client(std::uint16_t port, unsigned seed) : port_(port), random_(seed) {}

  // Runs one scenario chosen at random; false once a problem was found.
  bool run_one() {
    // One of five scenario kinds, picked with near-equal odds.
    switch (random_() % 5) {
      case 0: return walk_entities();
      case 1: return walk_versions();
      case 2: return walk_game_updates();
      case 3: return feed_query();
      default: return asset_rebuild();
    }
  }

  const std::string& problem() const { return problem_; }
  std::size_t requests() const { return requests_; }

 private:
  bool fail(const std::string& target, const std::string& what) {
    problem_ = target + ": " + what;
    return false;
  }

  // At most two attempts: a missing connection is opened, a failed request drops the connection
  // and retries once on a new one, and a failed connect stops at once; in every failing case the
  // problem is recorded.
  std::optional<HttpResponse> get(const std::string& target) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!connection_) {
        auto opened = HttpConnection::connect(port_, "127.0.0.1", std::chrono::seconds(20));
        if (!opened) break;
        connection_.emplace(std::move(opened).value());
      }
      auto response = connection_->get(target);
      if (response) {
        ++requests_;
        // The server closing the connection after this answer means the next request must open a
        // new one.
        if (const std::string* close = response->header("Connection"); close && *close == "close") connection_.reset();
        return std::move(response).value();
      }
      connection_.reset();  // closed between requests: try once on a new one
    }
    fail(target, "no answer");
    return std::nullopt;
  }

  // Each check records the first problem met and returns nullopt, so the caller only has to stop.
  std::optional<Json> json(const std::string& target) {
    auto response = get(target);
    if (!response) return std::nullopt;
    if (response->status != 200) {
      fail(target, "status " + std::to_string(response->status) + ": " + response->body);
      return std::nullopt;
    }
    const std::string* type = response->header("Content-Type");
    if (!type || *type != "application/json") {
      fail(target, "not JSON");
      return std::nullopt;
    }
    // Parsed without exceptions: a malformed body becomes a discarded value instead of a throw on
    // a client thread.
    Json parsed = Json::parse(response->body, nullptr, false);
    if (parsed.is_discarded()) {
      fail(target, "malformed JSON");
      return std::nullopt;
    }
    return parsed;
  }

  // Follows a paged listing to its end; `list_key` names the envelope's list.
  // Returns "<id>@<time>" of every record in answer order.
  std::optional<std::vector<std::string>> walk(const std::string& first, const std::string& continued,
                                               const char* list_key, const char* id_key, const char* time_key) {
    std::vector<std::string> seen;
    std::optional<Json> page = json(first);
    // The loop ends on a null nextPage with the records seen; a failed page request ends it with
    // nullopt, its problem already recorded.
    for (int pages = 0; page; ++pages) {
      if (!(*page)[list_key].is_array() || !page->contains("nextPage")) {
        fail(first, "not an envelope");
        return std::nullopt;
      }
      for (const Json& record : (*page)[list_key])
        seen.push_back(record[id_key].get<std::string>() + "@" + record[time_key].get<std::string>());
      if ((*page)["nextPage"].is_null()) return seen;
      // With count 1 the longest walk is 36 pages (twelve games of three updates), so over 100
      // pages means the tokens loop.
      if (pages > 100) {
        fail(first, "walk does not end");
        return std::nullopt;
      }
      page = json(continued + (*page)["nextPage"].get<std::string>());
    }
    return std::nullopt;
  }

  bool expect_walk(const std::string& target, const std::optional<std::vector<std::string>>& seen,
                   const std::vector<std::string>& expected) {
    // A failed walk has already recorded its problem.
    if (!seen) return false;
    if (*seen != expected) return fail(target, "walk answered the wrong records");
    return true;
  }

  bool walk_entities() {
    // A page size of 1 to 7 makes the walk split at different points in different scenarios.
    const int count = 1 + static_cast<int>(random_() % 7);
    const std::string first = "/tovrel/v2/entities?type=player&at=1970-01-01T00:03:20Z&id=" + id_list('p', kEntities) +
                              "&count=" + std::to_string(count);
    std::vector<std::string> expected;
    // The store visits the ids from last to first, and at 200 seconds each entity's latest version
    // is the one valid from 00:03:20, so the walk is p29 down to p00.
    for (int i = kEntities - 1; i >= 0; --i) expected.push_back(numbered('p', i) + "@1970-01-01T00:03:20Z");
    return expect_walk(first,
                       walk(first, "/tovrel/v2/entities?type=player&count=" + std::to_string(count) + "&page=",
                            "items", "entityId", "validFrom"),
                       expected);
  }

  bool walk_versions() {
    const int count = 1 + static_cast<int>(random_() % 7);
    const std::string first = "/tovrel/v2/versions?type=player&after=1970-01-01T00:01:40Z&id=" + id_list('p', 10) +
                              "&count=" + std::to_string(count);
    std::vector<std::string> expected;
    // After 100 seconds only the versions at 200 and 300 seconds remain, two for each of p09 down
    // to p00: twenty records.
    for (int i = 9; i >= 0; --i) {
      expected.push_back(numbered('p', i) + "@1970-01-01T00:03:20Z");
      expected.push_back(numbered('p', i) + "@1970-01-01T00:05:00Z");
    }
    return expect_walk(first,
                       walk(first, "/tovrel/v2/versions?type=player&count=" + std::to_string(count) + "&page=",
                            "items", "entityId", "validFrom"),
                       expected);
  }

  bool walk_game_updates() {
    const int count = 1 + static_cast<int>(random_() % 7);
    const std::string first = "/tovrel/v1/games/updates?game=" + id_list('g', kGames) + "&count=" + std::to_string(count);
    std::vector<std::string> expected;
    // Games come from g11 down to g00, each with its three updates in time order: 00:16:40,
    // 00:33:20 and 00:50:00 are 1000, 2000 and 3000 seconds.
    for (int i = kGames - 1; i >= 0; --i)
      for (const char* time : {"1970-01-01T00:16:40Z", "1970-01-01T00:33:20Z", "1970-01-01T00:50:00Z"})
        expected.push_back(numbered('g', i) + "@" + time);
    return expect_walk(first,
                       walk(first, "/tovrel/v1/games/updates?count=" + std::to_string(count) + "&page=", "data",
                            "gameId", "timestamp"),
                       expected);
  }

  bool feed_query() {
    // At most 20 of the 40 events are asked for, so every answer must be full.
    const int limit = 1 + static_cast<int>(random_() % 20);
    const bool global = random_() % 2 == 0;
    std::string target = global ? "/tovrel/feed/global?limit=" + std::to_string(limit)
                                : "/tovrel/feed/team?id=" + platform::Uuid::from_bytes(kTeam).to_string() +
                                      "&limit=" + std::to_string(limit);
    auto events = json(target);
    if (!events) return false;
    if (!events->is_array() || events->size() != static_cast<std::size_t>(limit)) return fail(target, "wrong events");
    // Newest first, events a minute apart: the global feed starts at the
    // newest event; the team's list is read from its first stored entries.
    const int newest = global ? kFeedEvents - 1 : limit - 1;
    for (int i = 0; i < limit; ++i) {
      if ((*events)[i]["description"] != "event " + std::to_string(newest - i)) return fail(target, "wrong order");
    }
    return true;
  }

  bool asset_rebuild() {
    const int v = static_cast<int>(random_() % kAssetVersions);
    const std::string target = "/tovrel/v1/assets/index/" + std::to_string(v);
    auto response = get(target);
    if (!response) return false;
    std::vector<std::uint8_t> expected = asset_version(v);
    // Any status but 200, or a body differing from the written version, is a problem.
    if (response->status != 200 || response->body != std::string(expected.begin(), expected.end()))
      return fail(target, "wrong asset (status " + std::to_string(response->status) + ")");
    return true;
  }

  std::uint16_t port_;
  std::mt19937 random_;
  std::optional<HttpConnection> connection_;
  std::string problem_;
  std::size_t requests_ = 0;
};

TEST_F(ConcurrentClients, MixedPagedFeedAndAssetRequestsStayCorrect) {
  const std::uint16_t port = server_->port();
  std::atomic<bool> stop{false};
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < kClients; ++i) clients.push_back(std::make_unique<Client>(port, 1000u + i));
  std::vector<std::thread> threads;
  for (auto& client : clients) {
    threads.emplace_back([&, c = client.get()] {
      // The shared flag is checked before each scenario, so after the first problem the other
      // clients stop soon.
      for (int scenario = 0; scenario < kScenariosPerClient && !stop; ++scenario) {
        if (!c->run_one()) {
          stop = true;  // the first problem ends the run
          return;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::size_t requests = 0;
  for (const auto& client : clients) {
    EXPECT_EQ(client->problem(), "");
    requests += client->requests();
  }
  // Every scenario makes at least one request, so fewer requests in total means scenarios were
  // skipped.
  EXPECT_GE(requests, static_cast<std::size_t>(kClients * kScenariosPerClient));

  // Serving normally afterwards: a fresh client's scenarios all pass.
  Client after(port, 7);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(after.run_one()) << after.problem();
  RecordProperty("requests", static_cast<int>(requests));
}

}  // namespace
}  // namespace tovrel::player::api
