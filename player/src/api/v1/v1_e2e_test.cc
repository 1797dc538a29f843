// The v1 routes through the real program: the small archive plus the games
// world of v1_test_server.h in its tapes directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/web/testing/http_client.h"
#include "player/src/api/v1/games_world.h"
#include "player/src/api/v1/user_agent.h"
#include "testing/e2e/small_archive.h"
#include "testing/e2e/tovrel_server.h"
#include "testing/site/site_writer.h"

namespace tovrel::player::api::v1::test {
namespace {

using platform::web::testing::HttpResponse;

// Each test starts the real program on a freshly written app directory; the archive, the games
// world under archive/tapes and the config must all be written before start(), which loads them.
class V1EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_e2e::write_small_archive(server_.app_dir(), {});
    write_games_world(server_.app_dir() + "/archive/tapes", {});
    server_.write_config(testing_e2e::config_text({}));
    ASSERT_TRUE(server_.start()) << server_.stderr_text();
  }
  // Stopping must find the process exited, so a crash during the test fails it here.
  void TearDown() override { EXPECT_TRUE(server_.stop().exited); }

  // Expects a 200 JSON answer; on any other status it returns a null Json instead of parsing an
  // error body, so later expectations fail rather than the parse throwing.
  Json json(const std::string& target, const std::vector<std::string>& headers = {}) {
    HttpResponse response = server_.get(target, headers);
    EXPECT_EQ(response.status, 200) << target << ": " << response.body;
    EXPECT_EQ(*response.header("Content-Type"), "application/json") << target;
    return response.status == 200 ? Json::parse(response.body) : Json();
  }

  testing_e2e::TovrelServer server_;
};

TEST_F(V1EndToEnd, GamesAndGameUpdatesAnswerFromTheLoadedArchive) {
  // Day 1 of season 3 matches two games, and descending order puts g2 first.
  Json filtered = json("/tovrel/v1/games?day=1&season=3&order=desc");
  ASSERT_EQ(filtered["data"].size(), 2u);
  EXPECT_EQ(filtered["data"][0]["gameId"], "g2");
  EXPECT_EQ(filtered["data"][1]["data"]["homePitcher"], "p1");

  // With the replay client's User-Agent the unparsable `before` is tolerated and all three games
  // come back; the same query without it (next lines) is a 500.
  Json replay = json("/tovrel/v1/games?before=garbage", {"User-Agent: " + std::string(kReplayClientUserAgent)});
  EXPECT_EQ(replay["data"].size(), 3u);
  HttpResponse bad = server_.get("/tovrel/v1/games?before=garbage");
  EXPECT_EQ(bad.status, 500);

  // Three records fit the first page, so it carries a token; the continued page names only `count`
  // and the token, holds the remaining two records and ends the walk with a null nextPage.
  Json first = json("/tovrel/v1/games/updates?game=g1,g2&count=3");
  ASSERT_TRUE(first["nextPage"].is_string());
  Json second = json("/tovrel/v1/games/updates?count=3&page=" + first["nextPage"].get<std::string>());
  EXPECT_EQ(second["data"].size(), 2u);
  EXPECT_TRUE(second["nextPage"].is_null());

  // A token the page cache never issued is a 500 whose whole body is the error text, sent without
  // a Content-Type.
  HttpResponse stale = server_.get("/tovrel/v1/games/updates?page=AAAAAAAAAAAAAAAA");
  EXPECT_EQ(stale.status, 500);
  EXPECT_EQ(stale.body, "invalid page token");
  EXPECT_EQ(stale.header("Content-Type"), nullptr);
}

TEST_F(V1EndToEnd, SiteUpdatesAndAssetsAnswerFromTheLoadedSite) {
  Json updates = json("/tovrel/v1/site/updates");
  // Two site updates, one per index version; the second links to version 1.
  ASSERT_EQ(updates["data"].size(), 2u);
  EXPECT_EQ(updates["data"][1]["downloadUrl"], "/assets/index/1");
  HttpResponse asset = server_.get("/tovrel/v1/assets/index/1");
  EXPECT_EQ(asset.status, 200);
  EXPECT_EQ(asset.body, "<html>two</html>");
  EXPECT_EQ(*asset.header("Content-Type"), "text/html; charset=utf-8");
  // A non-numeric version is 404, while version 2, one past the last of the two, is 500.
  EXPECT_EQ(server_.get("/tovrel/v1/assets/index/x").status, 404);
  EXPECT_EQ(server_.get("/tovrel/v1/assets/index/2").status, 500);
  EXPECT_EQ(server_.get("/tovrel/v1/assets/index/0").body, "<html>one</html>");
}

// A version asked for again is kept by the store and answered where the
// request was read, from a memory file when it is large: the answer is the
// one its rebuild gave, to the byte, the fairings' headers included.
TEST(V1EndToEndAssets, AKeptVersionIsAnsweredAsItsRebuildWas) {
  testing_e2e::TovrelServer server;
  testing_e2e::write_small_archive(server.app_dir(), {});
  std::string script;
  while (script.size() < 60000) script += "function f" + std::to_string(script.size()) + "() { return 1; }\n";
  std::vector<std::vector<std::uint8_t>> versions;
  for (int v = 0; v < 3; ++v) {
    // The script is not reset between versions, so each overwrites two more characters and keeps
    // the earlier edits: v=1 writes "11" at offset 300 on top of "10" at 200, and the final script
    // equals versions[2].
    script.replace(200 + v * 100, 2, std::to_string(10 + v));
    versions.emplace_back(script.begin(), script.end());
  }
  testing_tools::write_site_resource(server.app_dir() + "/archive/site", "mainjs", versions[0], versions, {});
  // CORS is switched on so the answers carry the fairings' Access-Control-Allow-Origin header,
  // which the kept copies must reproduce.
  server.write_config(testing_e2e::config_text({}, "cors = true\n"));
  ASSERT_TRUE(server.start()) << server.stderr_text();

  for (const char* target : {"/tovrel/v1/assets/index/1", "/tovrel/v1/assets/mainjs/2"}) {
    // The first request rebuilds the version; the two that follow are answered from the kept copy
    // and must match it byte for byte apart from the Date header.
    HttpResponse rebuilt = server.get(target);
    EXPECT_EQ(rebuilt.status, 200) << target;
    EXPECT_NE(rebuilt.header("Access-Control-Allow-Origin"), nullptr) << target;
    EXPECT_NE(rebuilt.header("X-Content-Type-Options"), nullptr) << target;
    for (int again = 0; again < 2; ++again) {
      HttpResponse kept = server.get(target);
      EXPECT_TRUE(kept.text_without_date() == rebuilt.text_without_date()) << target << ":\n" << kept.body.substr(0, 200);
    }
  }
  // The last version rebuilt from the deltas is exactly the final script.
  EXPECT_TRUE(server.get("/tovrel/v1/assets/mainjs/2").body == std::string(script));
  // A version not kept is rebuilt; one beyond the last delta fails, however
  // often it is asked for.
  HttpResponse first = server.get("/tovrel/v1/assets/mainjs/0");
  // Version 0 was not asked before, so this answer is a rebuild, equal to the first written
  // version.
  EXPECT_TRUE(first.body == std::string(versions[0].begin(), versions[0].end()));
  // Only versions 0 to 2 exist; the failure for version 3 is not kept as an answer, so a repeat
  // fails again.
  for (int again = 0; again < 2; ++again) EXPECT_EQ(server.get("/tovrel/v1/assets/mainjs/3").status, 500);
  EXPECT_TRUE(server.stop().exited);
}

}  // namespace
}  // namespace tovrel::player::api::v1::test
