// The game updates listing over HTTP (the world is described in
// v1_test_server.h): g1's versions are at 10:00:00, 10:00:10 and 10:00:20 on
// 2020-08-01, g2's at 11:00:00 and 11:00:10.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/src/api/v1/v1_test_server.h"

namespace tovrel::player::api::v1::test {
namespace {

using Rows = std::vector<std::string>;

const std::string kG1a = "g1@2020-08-01T10:00:00Z";
const std::string kG1b = "g1@2020-08-01T10:00:10Z";
const std::string kG1c = "g1@2020-08-01T10:00:20Z";
const std::string kG2a = "g2@2020-08-01T11:00:00Z";
const std::string kG2b = "g2@2020-08-01T11:00:10Z";

class GameUpdatesRoute : public V1RoutesTest {
 protected:
  // One page: its rows as "game@timestamp", and its token ("" when null).
  struct Page {
    Rows rows;
    std::string next;
  };
  Page page(const std::string& query) {
    Json answer = listing("/tovrel/v1/games/updates" + query);
    Page result;
    for (const Json& row : answer["data"]) {
      result.rows.push_back(row["gameId"].get<std::string>() + "@" + row["timestamp"].get<std::string>());
    }
    if (answer["nextPage"].is_string()) result.next = answer["nextPage"].get<std::string>();
    return result;
  }
  Rows rows(const std::string& query) {
    Page p = page(query);
    EXPECT_EQ(p.next, "") << query;
    return p.rows;
  }
};

TEST_F(GameUpdatesRoute, NamedGamesListEveryVersionFromTheLastGameToTheFirst) {
  start();
  HttpResponse response = get("/tovrel/v1/games/updates?game=g1,g2");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(*response.header("Content-Type"), "application/json");
  Json answer = Json::parse(response.body);
  ASSERT_EQ(answer["data"].size(), 5u);
  EXPECT_EQ(answer["data"][0].dump(),
            R"({"gameId":"g2","timestamp":"2020-08-01T11:00:00Z","hash":"",)"
            R"("data":{"id":"g2","started":false,"finalized":false,"homePitcher":"p3","homeTeam":"t3",)"
            R"("awayTeam":"t1","weather":7}})");
  EXPECT_EQ(rows("?game=g1,g2"), (Rows{kG2a, kG2b, kG1a, kG1b, kG1c}));
  EXPECT_EQ(rows("?game=g1,g1"), (Rows{kG1a, kG1b, kG1c, kG1a, kG1b, kG1c}));
  // The span leaves out a version at exactly `after` and keeps one at
  // exactly `before`; it is read with its offset.
  EXPECT_EQ(rows("?game=g1&after=2020-08-01T10:00:00Z&before=2020-08-01T10:00:20Z"), (Rows{kG1b, kG1c}));
  EXPECT_EQ(rows("?game=g1&after=2020-08-01T11:00:00%2B01:00&before=2020-08-01T10:00:15Z"), (Rows{kG1b}));
  // Keys that name no field, and a repeated `game`, are ignored; without
  // `game` the games come from the index.
  EXPECT_EQ(rows("?game=g2&id=x&_method=POST"), (Rows{kG2a, kG2b}));
  EXPECT_EQ(rows("?game=g1&game=g2&day=1&season=3"), (Rows{kG2a, kG2b, kG1a, kG1b, kG1c}));
}

TEST_F(GameUpdatesRoute, GamesFromTheIndexPassTheDateKeysCountAndStartWindow) {
  start();
  EXPECT_EQ(rows("?day=1&season=3"), (Rows{kG2a, kG2b, kG1a, kG1b, kG1c}));
  // g1 starts before `after`, so only g2 is chosen; its versions are cut by
  // the same span.
  EXPECT_EQ(rows("?day=1&season=3&after=2020-08-01T10:30:00Z"), (Rows{kG2a, kG2b}));
  EXPECT_EQ(rows("?day=1&season=3&after=2020-08-01T11:00:00Z"), (Rows{kG2b}));
  // g3 has no start time: it is chosen whatever the span.
  EXPECT_EQ(rows("?season=3&day=2&after=2020-08-01T20:00:00Z"), (Rows{"g3@2020-08-02T00:00:00Z"}));
  EXPECT_EQ(rows("?tournament=1"), (Rows{"g5@2020-08-02T03:46:40Z"}));
  EXPECT_EQ(rows("?tournament=0"), (Rows{}));  // g4 started before 1970
  // `count` examines one entry only (g1), and is also the page size.
  Page first = page("?day=1&season=3&count=1");
  EXPECT_EQ(first.rows, (Rows{kG1a}));
  EXPECT_EQ(page("?count=1&page=" + first.next).rows, (Rows{kG1b}));
  // Without date keys: g1 starts in the window and g3 has no start time;
  // g3's one version lies outside the span.
  EXPECT_EQ(rows("?after=2020-08-01T09:00:00Z&before=2020-08-01T10:00:10Z"), (Rows{kG1a, kG1b}));
}

TEST_F(GameUpdatesRoute, PagesContinueTheStoredWalkWithTheirToken) {
  start();
  Page first = page("?game=g1,g2&count=2");
  EXPECT_EQ(first.rows, (Rows{kG2a, kG2b}));
  ASSERT_EQ(first.next.size(), 16u);
  // Other values in a continued request change nothing of the walk.
  Page second = page("?count=2&game=g3&after=2020-08-01T10:00:15Z&day=9&page=" + first.next);
  EXPECT_EQ(second.rows, (Rows{kG1a, kG1b}));
  EXPECT_EQ(second.next, first.next);
  Page third = page("?count=2&page=" + first.next);
  EXPECT_EQ(third.rows, (Rows{kG1c}));
  EXPECT_EQ(third.next, "");
  // The walk has ended but its token still answers, with empty pages.
  EXPECT_EQ(rows("?page=" + first.next), (Rows{}));

  // A page size that the walk fills exactly gives a token and then an empty
  // page; a continued page takes its own count.
  Page exact = page("?game=g1,g2&count=5");
  EXPECT_EQ(exact.rows.size(), 5u);
  EXPECT_EQ(rows("?count=5&page=" + exact.next), (Rows{}));
  Page small = page("?game=g1,g2&count=1");
  EXPECT_EQ(page("?count=3&page=" + small.next).rows, (Rows{kG2b, kG1a, kG1b}));

  // The largest count is only a bound.
  EXPECT_EQ(rows("?game=g1&count=18446744073709551615"), (Rows{kG1a, kG1b, kG1c}));

  // count=0: no rows, yet a token, which answers the same again.
  Page zero = page("?game=g1&count=0");
  EXPECT_EQ(zero.rows, (Rows{}));
  ASSERT_NE(zero.next, "");
  Page zero_again = page("?count=0&page=" + zero.next);
  EXPECT_EQ(zero_again.rows, (Rows{}));
  EXPECT_EQ(zero_again.next, zero.next);
}

TEST_F(GameUpdatesRoute, OrderSortsEachPageOnItsOwn) {
  start();
  EXPECT_EQ(rows("?game=g2,g1&order=asc"), (Rows{kG1a, kG1b, kG1c, kG2a, kG2b}));
  EXPECT_EQ(rows("?game=g1,g2&order=DESC"), (Rows{kG2b, kG2a, kG1c, kG1b, kG1a}));
  EXPECT_EQ(rows("?game=g1,g2&order=sideways"), (Rows{kG2a, kG2b, kG1a, kG1b, kG1c}));
  Page first = page("?game=g1,g2&count=3&order=desc");
  EXPECT_EQ(first.rows, (Rows{kG2b, kG2a, kG1a}));
  EXPECT_EQ(page("?count=3&order=desc&page=" + first.next).rows, (Rows{kG1c, kG1b}));
}

TEST_F(GameUpdatesRoute, ErrorsAreAnsweredAndLeaveTheCacheUsable) {
  start();
  expect_error("/tovrel/v1/games/updates?page=NOSUCHTOKEN00000", "invalid page token");
  expect_error("/tovrel/v1/games/updates?game=g1,nope", "entity not found");
  expect_error("/tovrel/v1/games/updates?game=g1,", "entity not found");
  // The walk stops taking ids once a page is full, so a missing game fails
  // only the page that reaches it; the walk goes on after it.
  Page first = page("?game=nope,g2,g1&count=3");
  EXPECT_EQ(first.rows, (Rows{kG1a, kG1b, kG1c}));
  Page second = page("?count=2&page=" + first.next);
  EXPECT_EQ(second.rows, (Rows{kG2a, kG2b}));
  expect_error("/tovrel/v1/games/updates?count=2&page=" + first.next, "entity not found");
  EXPECT_EQ(rows("?count=2&page=" + first.next), (Rows{}));

  // Dates that do not parse fail a first page before the cache is touched,
  // and are not read on a continued page.
  for (const char* query : {"?after=garbage", "?game=g1&before=2020-08-01", "?after=2020-08-01T00:00:00"}) {
    expect_handler_failure(std::string("/tovrel/v1/games/updates") + query);
  }
  Page again = page("?game=g1,g2&count=4");
  EXPECT_EQ(page("?after=garbage&page=" + again.next).rows, (Rows{kG1c}));
}

TEST_F(GameUpdatesRoute, WithoutAGameTapeEveryFetchFails) {
  Options options;
  options.games.game_tape = false;
  start(options);
  expect_error("/tovrel/v1/games/updates?game=g1", "entity type not found");
  expect_error("/tovrel/v1/games/updates?day=1&season=3", "entity type not found");
}

TEST_F(GameUpdatesRoute, AFullCacheDropsTheLeastRecentWalk) {
  Options options;
  options.page_capacity = 1;
  start(options);
  Page older = page("?game=g1&count=1");
  Page newer = page("?game=g2&count=1");
  expect_error("/tovrel/v1/games/updates?page=" + older.next, "invalid page token");
  EXPECT_EQ(page("?page=" + newer.next).rows, (Rows{kG2b}));
}

}  // namespace
}  // namespace tovrel::player::api::v1::test
