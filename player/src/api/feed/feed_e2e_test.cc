// The feed and library routes through the real program: mounted from the
// configuration, answering over HTTP.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/e2e/small_archive.h"
#include "testing/e2e/tovrel_server.h"

namespace testing_e2e {
namespace {

// The description of each event in a JSON array answer, in the answer's order; nlohmann's parse or
// at() throws if the body is not that shape.
std::vector<std::string> descriptions(const platform::web::testing::HttpResponse& response) {
  std::vector<std::string> names;
  for (const auto& event : nlohmann::json::parse(response.body)) names.push_back(event.at("description"));
  return names;
}

void expect_error_answer(const platform::web::testing::HttpResponse& response, const std::string& message) {
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.body, message);
  EXPECT_EQ(response.header("Content-Type"), nullptr);
}

TEST(FeedRoutesEndToEnd, WithAFeedBothRoutesAnswer) {
  TovrelServer server;
  write_small_archive(server.app_dir(), {.feed = true});
  server.write_config(config_text({.feed = true}));
  ASSERT_TRUE(server.start()) << server.stderr_text();

  // With both season and phase, the global kind answers by phase, and the answer is a normal JSON
  // answer.
  auto by_phase = server.get("/tovrel/feed/global?season=11&phase=2");
  EXPECT_EQ(by_phase.status, 200);
  EXPECT_EQ(*by_phase.header("Content-Type"), "application/json");
  EXPECT_EQ(descriptions(by_phase), (std::vector<std::string>{"first", "second"}));
  // 1600000060000 ms names the moment 1600000060 s; the answer holds two of the three events,
  // latest first.
  EXPECT_EQ(descriptions(server.get("/tovrel/feed/global?time=1600000060000")),
            (std::vector<std::string>{"second", "first"}));
  // Without start or time the moment is the current time, so all three events come back.
  EXPECT_EQ(descriptions(server.get("/tovrel/feed/global")), (std::vector<std::string>{"third", "second", "first"}));

  // "team" is a tag kind, so without an id it answers entity not found; kinds match
  // case-sensitively, so "Global" is an unknown kind like "story".
  expect_error_answer(server.get("/tovrel/feed/team"), "entity not found");
  expect_error_answer(server.get("/tovrel/feed/Global"), "entity type not found");
  expect_error_answer(server.get("/tovrel/feed/story"), "entity type not found");
  // The archive has no library stories.
  expect_error_answer(server.get("/tovrel/feed/story?id=s1"), "entity type not found");

  // A start that does not parse is a handler failure: the framework's page carries a Content-Type,
  // unlike a TovrelError answer.
  auto failed = server.get("/tovrel/feed/global?start=yesterday");
  EXPECT_EQ(failed.status, 500);
  EXPECT_NE(failed.header("Content-Type"), nullptr);
  // The feed's lock was released: the feed still answers.
  EXPECT_EQ(server.get("/tovrel/feed/global?season=11&phase=3").status, 200);
  EXPECT_TRUE(server.stop().exited);
}

TEST(FeedRoutesEndToEnd, WithoutAFeedOnlyTheLibraryRouteIsMounted) {
  TovrelServer server;
  write_small_archive(server.app_dir(), {});
  server.write_config(config_text({}));
  ASSERT_TRUE(server.start()) << server.stderr_text();

  // Without a feed, "story" without an id is 404 as well, since the library route steps aside then
  // and no feed route takes it; with an id the library route still answers.
  EXPECT_EQ(server.get("/tovrel/feed/global").status, 404);
  EXPECT_EQ(server.get("/tovrel/feed/story").status, 404);
  expect_error_answer(server.get("/tovrel/feed/story?id=s1"), "entity type not found");
  EXPECT_TRUE(server.stop().exited);
}

}  // namespace
}  // namespace testing_e2e
