// Test fixture of the v1 routes: the real routes mounted under /tovrel/v1 on
// an in-process server (route_test_fixture.h) with a tapes directory (the
// games world of games_world.h) and a site-assets directory written for the
// test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/web/testing/http_client.h"
#include "player/src/api/common/page_cache.h"
#include "player/src/api/common/route_test_fixture.h"
#include "player/src/api/v1/games_world.h"
#include "player/src/api/v1/site_routes.h"
#include "player/src/api/v1/v1_routes.h"
#include "player/src/api/common/route_test_fixture.h"
#include "testing/common/temp_folder.h"
#include "tovrel_lib/src/entity_store/multi_database.h"
#include "tovrel_lib/src/site/manager.h"

namespace tovrel::player::api::v1::test {

using platform::web::testing::HttpResponse;

class V1RoutesTest : public RouteTestFixture {
 protected:
  struct Options {
    GamesWorld games;
    std::size_t page_capacity = 20;
    // Writes the site-assets directory; nothing when empty.
    std::function<void(const std::string&)> write_site;
  };

  void start(Options options) {
    const std::string tapes = dir_.file("tapes");
    const std::string site = dir_.file("site");
    std::filesystem::create_directories(tapes);
    std::filesystem::create_directories(site);
    write_games_world(tapes, options.games);
    if (options.write_site) options.write_site(site);

    auto store = entity_store::MultiDatabase::from_folder(tapes, {}, 30);
    ASSERT_TRUE(store.has_value()) << store.error().message();
    auto resources = site::ResourceManager::from_folder(site);
    ASSERT_TRUE(resources.has_value()) << resources.error().message();

    platform::web::Server& server = make_server(4);
    server.state().manage(std::make_shared<entity_store::MultiDatabase>(std::move(store).value()));
    auto manager = std::make_shared<site::ResourceManager>(std::move(resources).value());
    server.state().manage(std::make_shared<v1::SiteUpdatesAnswer>(manager));
    server.state().manage(std::move(manager));
    server.state().manage(std::make_shared<PageCache>(options.page_capacity));
    auto mounted = server.mount("/tovrel/v1", v1_routes());
    ASSERT_TRUE(mounted.has_value()) << mounted.error();
    start_server();
  }
  void start() { start(Options{}); }

  // A 200 JSON answer, parsed (an empty listing when it was not one).
  Json listing(const std::string& target, const std::vector<std::string>& headers = {}) {
    HttpResponse response = get(target, headers);
    EXPECT_EQ(response.status, 200) << target << ": " << response.body;
    const std::string* type = response.header("Content-Type");
    EXPECT_TRUE(type != nullptr && *type == "application/json") << target;
    if (response.status != 200) return Json{{"nextPage", nullptr}, {"data", Json::array()}};
    return Json::parse(response.body);
  }

  void expect_not_found(const std::string& target) {
    HttpResponse response = get(target);
    EXPECT_EQ(response.status, 404) << target << ": " << response.body;
  }

  // The values of one member of every row of a listing, in order.
  static std::vector<std::string> column(const Json& answer, const char* member) {
    std::vector<std::string> out;
    for (const Json& row : answer["data"]) out.push_back(row[member].get<std::string>());
    return out;
  }

  testing_tools::TempFolder dir_;
};

}  // namespace tovrel::player::api::v1::test
