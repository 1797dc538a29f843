// Test harness: the feed and library routes mounted under /tovrel on an
// in-process server on a free loopback port, with the shared state that
// start-up would register, spoken to over real HTTP.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/web/testing/http_client.h"
#include "platform/web/testing/test_server.h"
#include "player/src/api/common/route_state.h"
#include "player/src/api/feed/feed_routes.h"
#include "tovrel_lib/src/entity_store/multi_database.h"

namespace tovrel::player::api {

class RouteTestServer {
 public:
  // Mounts the library route always and the feed route only with a feed, as
  // start-up does.
  RouteTestServer(std::shared_ptr<entity_store::MultiDatabase> store, std::shared_ptr<LockedFeed> feed)
      : server_(2) {
    server_.state().manage(std::move(store));
    if (feed) {
      server_.state().manage(std::move(feed));
      EXPECT_TRUE(server_.server().mount("/tovrel", feed_routes()).has_value());
    }
    EXPECT_TRUE(server_.server().mount("/tovrel", library_routes()).has_value());
    auto started = server_.start();
    if (!started) throw std::runtime_error("test server did not start: " + started.error().detail());
  }

  platform::web::testing::HttpResponse get(std::string_view target) const {
    auto response = platform::web::testing::http_get(server_.port(), target);
    if (!response) throw std::runtime_error("GET " + std::string(target) + " failed: " + response.error());
    return std::move(response).value();
  }

 private:
  platform::web::testing::TestServer server_;
};

// A library error's answer: status 500, exactly the message, no Content-Type.
inline void expect_error_answer(const platform::web::testing::HttpResponse& response, std::string_view message) {
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.body, message);
  EXPECT_EQ(response.header("Content-Type"), nullptr);
  ASSERT_NE(response.header("Content-Length"), nullptr);
  EXPECT_EQ(*response.header("Content-Length"), std::to_string(message.size()));
}

// A handler failure or an unmatched request: the framework's default page.
inline void expect_default_page(const platform::web::testing::HttpResponse& response, int status) {
  EXPECT_EQ(response.status, status);
  ASSERT_NE(response.header("Content-Type"), nullptr);
  EXPECT_EQ(*response.header("Content-Type"), "text/html; charset=utf-8");
}

}  // namespace tovrel::player::api
