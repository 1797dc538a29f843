// Base of the route tests' fixtures: the real routes on an in-process server
// (platform/web/testing/test_server.h), spoken to over HTTP, with the checks
// of answers that every route family shares.
//
// A fixture calls make_server(), fills the state and mounts its routes on the
// server it gets, then calls start_server().
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/web/testing/http_client.h"
#include "platform/web/testing/test_server.h"

namespace tovrel::player {

class RouteTestFixture : public ::testing::Test {
 protected:
  using HttpResponse = platform::web::testing::HttpResponse;

  platform::web::Server& make_server(std::int64_t worker_threads) {
    server_ = std::make_unique<platform::web::testing::TestServer>(worker_threads);
    return server_->server();
  }

  void start_server() {
    auto started = server_->start();
    ASSERT_TRUE(started.has_value()) << started.error().detail();
  }

  void TearDown() override { server_.reset(); }

  HttpResponse get(const std::string& target, const std::vector<std::string>& headers = {}) {
    auto response = platform::web::testing::http_get(server_->port(), target, headers);
    EXPECT_TRUE(response.has_value()) << target << ": " << response.error();
    return response.has_value() ? std::move(response).value() : HttpResponse{};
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

  std::unique_ptr<platform::web::testing::TestServer> server_;
};

}  // namespace tovrel::player
