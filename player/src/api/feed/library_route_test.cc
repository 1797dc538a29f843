/*
 * Tests the library-story route over real HTTP against an entity store built from an archive of
 * "librarystory" versions in a temporary folder. The suite builds the store and server once in
 * SetUpTestSuite and frees them in TearDownTestSuite, so every test reads the same versions. Each
 * test sends GET requests and checks the status, the body and the Content-Type. No feed is given
 * to the server, so only the library route is mounted.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "player/src/api/feed/route_test_server.h"
#include "testing/common/temp_folder.h"
#include "testing/entity_store/entity_archive.h"

namespace tovrel::player::api {
namespace {

using testing_entity_store::Json;

// Story "s1" changes at 1000 s, 2000 s and 3000 s, and once more at
// 4000000000 s, later than now; "object" is stored as an object.
class LibraryRouteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing_tools::TempFolder();
    testing_entity_store::EntityArchive archive;
    // Archive moments are in seconds, while the route's `time` is in milliseconds, so 1500000 ms
    // is the moment 1500 s.
    archive.put("librarystory", "s1", 1000, Json::array({1, 2}));
    archive.put("librarystory", "s1", 2000, Json::array({"a", Json{{"b", nullptr}, {"a", 1.5}}}));
    archive.put("librarystory", "s1", 3000, Json::array({3}));
    archive.put("librarystory", "s1", 4000000000u, Json::array({4}));
    archive.put("librarystory", "object", 1000, Json{{"chapters", Json::array()}});
    // The archive must be written before the store opens the folder, or the store would not see
    // these versions.
    archive.write(dir_->path());
    auto store = entity_store::MultiDatabase::from_folder(dir_->path(), {}, 16);
    ASSERT_TRUE(store.has_value()) << store.error().message();
    // With a null feed only the library route is mounted, so a request it steps aside from matches
    // no route and gets a 404.
    server_ = new RouteTestServer(std::make_shared<entity_store::MultiDatabase>(std::move(store).value()), nullptr);
  }
  static void TearDownTestSuite() {
    delete server_;
    delete dir_;
  }

  static testing_tools::TempFolder* dir_;
  static RouteTestServer* server_;
};

testing_tools::TempFolder* LibraryRouteTest::dir_ = nullptr;
RouteTestServer* LibraryRouteTest::server_ = nullptr;

TEST_F(LibraryRouteTest, AnswersTheStoredArrayAsItWasAtTheMoment) {
  struct Case {
    std::string query;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"id=s1&time=1500000", "[1,2]"},
      {"id=s1&time=1000000", "[1,2]"},
      // Stored member order is kept.
      {"time=2999999&id=s1", R"(["a",{"b":null,"a":1.5}])"},
      // Default: now, which lies between the third and the fourth version.
      {"id=s1", "[3]"},
      {"id=s1&time=later", "[3]"},
      {"id=s1&time=1&time=2", "[3]"},
      // The first id counts.
      {"id=s1&id=missing", "[3]"},
      // -1 ms is 1969-12-31T23:59:59.999Z, the moment 2^32 - 1: the latest.
      {"id=s1&time=-1", "[4]"},
      {"id=s1&time=4000000000000", "[4]"},
      // 2^32 + 1500 s wraps to the moment 1500.
      {"id=s1&time=4294968796000", "[1,2]"},
  };
  // Every case must be a 200 JSON answer; the header is checked for presence before it is
  // dereferenced.
  for (const Case& c : cases) {
    auto response = server_->get("/tovrel/feed/story?" + c.query);
    EXPECT_EQ(response.status, 200) << c.query;
    EXPECT_EQ(response.body, c.body) << c.query;
    ASSERT_NE(response.header("Content-Type"), nullptr) << c.query;
    EXPECT_EQ(*response.header("Content-Type"), "application/json");
  }
}

TEST_F(LibraryRouteTest, AnUnknownIdIsEntityNotFound) {
  expect_error_answer(server_->get("/tovrel/feed/story?id=missing"), "entity not found");
  // An empty `id` is still present, so the route looks it up rather than stepping aside.
  expect_error_answer(server_->get("/tovrel/feed/story?id="), "entity not found");
}

TEST_F(LibraryRouteTest, DocumentsThatAreNoArrayAndBadTimesAreHandlerFailures) {
  const std::vector<std::string> queries = {
      "id=object",
      // Before its first version a story is the empty object.
      "id=s1&time=999999",
      "id=s1&time=4294967296000",  // 2^32 s: the moment 0
      "id=s1&time=253402300800000",
      "id=s1&time=-9223372036854775808",
  };
  // Each query must end in the framework's 500 default page, not a library error text.
  for (const std::string& query : queries) {
    SCOPED_TRACE(query);
    expect_default_page(server_->get("/tovrel/feed/story?" + query), 500);
  }
  // The route still answers normally after the failures.
  EXPECT_EQ(server_->get("/tovrel/feed/story?id=s1").body, "[3]");
}

TEST_F(LibraryRouteTest, WithoutIdAndWithoutAFeedNoRouteAnswers) {
  expect_default_page(server_->get("/tovrel/feed/story"), 404);
  // Keys are matched by exact case, so `ID` leaves `id` absent; the route steps aside, and nothing
  // else answers.
  expect_default_page(server_->get("/tovrel/feed/story?ID=s1&time=1"), 404);
  expect_default_page(server_->get("/tovrel/feed/global"), 404);
}

TEST(LibraryRouteWithoutStories, AnArchiveWithoutTheTapeIsEntityTypeNotFound) {
  // A store with no databases has no "librarystory" type at all.
  RouteTestServer server(std::make_shared<entity_store::MultiDatabase>(), nullptr);
  expect_error_answer(server.get("/tovrel/feed/story?id=s1"), "entity type not found");
}

}  // namespace
}  // namespace tovrel::player::api
