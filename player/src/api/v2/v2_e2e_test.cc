// The v2 routes in the running program: the configured page-cache capacity
// and stream step reach the routes, and a walk pages through the real
// archive.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testing/e2e/small_archive.h"
#include "testing/e2e/tovrel_server.h"

namespace testing_e2e {
namespace {

using Json = nlohmann::ordered_json;

class V2E2e : public ::testing::Test {
 protected:
  void launch(const std::string& tovrel_lines) {
    write_small_archive(server_.app_dir(), {});
    server_.write_config(config_text({}, tovrel_lines, "log_level = \"off\"\n"));
    ASSERT_TRUE(server_.start()) << server_.stderr_text();
  }
  void TearDown() override { server_.stop(); }

  Json page(const std::string& target) {
    auto response = server_.get(target);
    EXPECT_EQ(response.status, 200) << target << ": " << response.body;
    return response.status == 200 ? Json::parse(response.body) : Json::object();
  }

  TovrelServer server_;
};

TEST_F(V2E2e, TheConfiguredPageCapacityBoundsTheLiveTokens) {
  launch("cached_page_capacity = 1\n");
  const std::string first = "/tovrel/v2/entities?type=team&count=1";
  Json a = page(first);
  ASSERT_EQ(a["items"].size(), 1u);
  ASSERT_TRUE(a["nextPage"].is_string());
  Json b = page(first);
  ASSERT_TRUE(b["nextPage"].is_string());
  // Room for one walk only: the first token is gone, the second continues.
  auto gone = server_.get("/tovrel/v2/entities?type=team&count=1&page=" + a["nextPage"].get<std::string>());
  EXPECT_EQ(gone.status, 500);
  EXPECT_EQ(gone.body, "invalid page token");
  Json rest = page("/tovrel/v2/entities?type=team&count=1&page=" + b["nextPage"].get<std::string>());
  ASSERT_EQ(rest["items"].size(), 1u);
  EXPECT_NE(rest["items"][0]["entityId"], b["items"][0]["entityId"]);
}

TEST_F(V2E2e, TheConfiguredStreamStepReachesStreamMode) {
  launch("stream_data_step = 0\n");
  // Outside the stream window a step of 0 fails the handler before any
  // document is read; inside it the step is 1 and the missing sim tape is
  // the answer.
  auto outside = server_.get("/tovrel/v2/versions?type=stream&after=2020-08-06T20:54:30Z");
  EXPECT_EQ(outside.status, 500);
  EXPECT_NE(outside.body, "entity type not found");
  auto inside = server_.get("/tovrel/v2/versions?type=stream&after=2020-08-06T20:52:30Z");
  EXPECT_EQ(inside.status, 500);
  EXPECT_EQ(inside.body, "entity type not found");
  // Versions of the archive's first team, oldest first.
  Json versions = page(std::string("/tovrel/v2/versions?type=team&id=") + kFirstTeam);
  ASSERT_EQ(versions["items"].size(), 2u);
  EXPECT_EQ(versions["items"][0]["validFrom"], "2020-09-13T12:26:40Z");
  EXPECT_EQ(versions["items"][1]["validFrom"], "2020-09-13T12:28:20Z");
}

}  // namespace
}  // namespace testing_e2e
