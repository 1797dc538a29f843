// Test fixture of the v1 routes: the real routes mounted under /tovrel/v1 on
// an in-process server with a tapes directory (the games world of
// games_world.h) and a site-assets directory written for the test, spoken to
// over HTTP.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/web/server.h"
#include "platform/web/testing/http_client.h"
#include "player/src/api/page_cache.h"
#include "player/src/api/v1/games_world.h"
#include "player/src/api/v1/v1_routes.h"
#include "testing/feed/temp_dir.h"
#include "tovrel_lib/src/json_sequences/multi_database.h"
#include "tovrel_lib/src/site/manager.h"

namespace tovrel::player::api::v1::test {

using platform::web::testing::HttpResponse;

inline platform::web::ServerSettings quiet_settings() {
  platform::web::ServerSettings settings;
  settings.port = 0;
  settings.log_level = platform::web::LogLevel::Off;
  settings.shutdown.ctrlc = false;
  settings.shutdown.signals = {};
  return settings;
}

class V1RoutesTest : public ::testing::Test {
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

    auto store = json_sequences::MultiDatabase::from_folder(tapes, {}, 30);
    ASSERT_TRUE(store.has_value()) << store.error().message();
    auto resources = site::ResourceManager::from_folder(site);
    ASSERT_TRUE(resources.has_value()) << resources.error().message();

    runtime_ = std::move(platform::web::Runtime::create(4).value());
    server_ = std::make_unique<platform::web::Server>(quiet_settings());
    server_->state().manage(std::make_shared<json_sequences::MultiDatabase>(std::move(store).value()));
    server_->state().manage(std::make_shared<site::ResourceManager>(std::move(resources).value()));
    server_->state().manage(std::make_shared<PageCache>(options.page_capacity));
    auto mounted = server_->mount("/tovrel/v1", v1_routes());
    ASSERT_TRUE(mounted.has_value()) << mounted.error();
    auto started = server_->start(*runtime_);
    ASSERT_TRUE(started.has_value()) << started.error().detail();
    waiter_ = std::async(std::launch::async, [this] { return server_->wait(); });
  }
  void start() { start(Options{}); }

  void TearDown() override {
    if (server_) {
      server_->shutdown();
      if (waiter_.valid()) waiter_.wait();
    }
    server_.reset();
    runtime_.reset();
  }

  HttpResponse get(const std::string& target, const std::vector<std::string>& headers = {}) {
    auto response = platform::web::testing::http_get(server_->port(), target, headers);
    EXPECT_TRUE(response.has_value()) << target << ": " << response.error();
    return response.has_value() ? std::move(response).value() : HttpResponse{};
  }

  // A 200 JSON answer, parsed (an empty listing when it was not one).
  Json listing(const std::string& target, const std::vector<std::string>& headers = {}) {
    HttpResponse response = get(target, headers);
    EXPECT_EQ(response.status, 200) << target << ": " << response.body;
    const std::string* type = response.header("Content-Type");
    EXPECT_TRUE(type != nullptr && *type == "application/json") << target;
    if (response.status != 200) return Json{{"nextPage", nullptr}, {"data", Json::array()}};
    return Json::parse(response.body);
  }

  // A TovrelError answer: status 500, the message as the whole body with its
  // length, and no content type.
  void expect_error(const std::string& target, const std::string& message) {
    HttpResponse response = get(target);
    EXPECT_EQ(response.status, 500) << target;
    EXPECT_EQ(response.body, message) << target;
    EXPECT_EQ(response.header("Content-Type"), nullptr) << target;
    const std::string* length = response.header("Content-Length");
    EXPECT_TRUE(length != nullptr && *length == std::to_string(message.size())) << target;
  }

  // A handler failure: status 500 with the framework's default page.
  void expect_handler_failure(const std::string& target, const std::vector<std::string>& headers = {}) {
    ::testing::internal::CaptureStderr();
    HttpResponse response = get(target, headers);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(response.status, 500) << target;
    const std::string* type = response.header("Content-Type");
    EXPECT_TRUE(type != nullptr && type->starts_with("text/html")) << target << ": " << response.body;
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

  testing_tools::TempDir dir_;
  std::unique_ptr<platform::web::Runtime> runtime_;
  std::unique_ptr<platform::web::Server> server_;
  std::future<platform::Expected<void, platform::web::LaunchError>> waiter_;
};

}  // namespace tovrel::player::api::v1::test
