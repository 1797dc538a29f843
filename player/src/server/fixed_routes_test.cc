/*
 * Mounts only fixed_routes() under /tovrel on a fresh TestServer for each test and checks
 * statuses, headers and Location values over HTTP.
 */
#include "player/src/server/fixed_routes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/web/testing/http_client.h"
#include "platform/web/testing/test_server.h"

namespace tovrel::player {
namespace {

namespace web = platform::web;
using web::testing::http_get;
using web::testing::HttpResponse;

class FixedRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<web::testing::TestServer>(2);
    ASSERT_TRUE(server_->server().mount("/tovrel", fixed_routes()).has_value());
    ASSERT_TRUE(server_->start().has_value());
  }
  void TearDown() override { server_.reset(); }
  HttpResponse get(std::string_view target) { return http_get(server_->port(), target).value(); }

  std::unique_ptr<web::testing::TestServer> server_;
};

TEST_F(FixedRoutesTest, CoffeeIsATeapotWhateverTheQuery) {
  for (const char* target : {"/tovrel/database/coffee", "/tovrel/database/coffee?cup=2&sugar"}) {
    HttpResponse response = get(target);
    EXPECT_EQ(response.status, 418) << target;
    ASSERT_NE(response.header("Content-Type"), nullptr);
    EXPECT_EQ(*response.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(response.body, "Coffee?");
  }
}

TEST_F(FixedRoutesTest, EmbedRedirectsToThePlayerWithTheRawQuery) {
  const std::string prefix(kVideoEmbedPrefix);
  struct Case {
    const char* target;
    std::string location;
  };
  // An empty query, with or without "?", gives the same Location. "%2D" decodes to "-" in the id,
  // while "+" in a path stays as it is.
  const Case cases[] = {
      {"/tovrel/youtube/abc", prefix + "abc?"},
      {"/tovrel/youtube/abc?", prefix + "abc?"},
      // The query passes unchanged: order, escapes and "+" as received.
      {"/tovrel/youtube/abc?start=30&autoplay=1", prefix + "abc?start=30&autoplay=1"},
      {"/tovrel/youtube/abc?t=%2F+x", prefix + "abc?t=%2F+x"},
      // The segment is decoded; "+" stays "+" in a path.
      {"/tovrel/youtube/a%2Db", prefix + "a-b?"},
      {"/tovrel/youtube/a+b", prefix + "a+b?"},
  };
  for (const Case& c : cases) {
    HttpResponse response = get(c.target);
    EXPECT_EQ(response.status, 303) << c.target;
    ASSERT_NE(response.header("Location"), nullptr) << c.target;
    EXPECT_EQ(*response.header("Location"), c.location) << c.target;
    EXPECT_EQ(response.body, "") << c.target;
  }
  // The prefix ends in "/", so the id forms its own path segment.
  EXPECT_EQ(prefix.back(), '/');
}

TEST_F(FixedRoutesTest, EmbedFailsOnATargetThatIsNoUriAndNeedsExactlyOneSegment) {
  ::testing::internal::CaptureStderr();
  // A decoded blank (or a lone "%") makes the target no URI reference.
  EXPECT_EQ(get("/tovrel/youtube/a%20b").status, 500);
  // "%25" decodes to a lone "%", which also makes the target no URI reference.
  EXPECT_EQ(get("/tovrel/youtube/a%25b").status, 500);
  // The framework reports the failed redirect on standard error, captured only around the two
  // failing requests.
  const std::string failures = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(failures.find("Invalid URI used for redirect."), std::string::npos) << failures;
  // An empty segment or two segments do not match "<id>", so no route answers.
  EXPECT_EQ(get("/tovrel/youtube/").status, 404);
  EXPECT_EQ(get("/tovrel/youtube/a/b").status, 404);
  // The server goes on after a failed request.
  EXPECT_EQ(get("/tovrel/youtube/ok").status, 303);
}

}  // namespace
}  // namespace tovrel::player
