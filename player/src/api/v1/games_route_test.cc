// The games listing over HTTP (the world is described in v1_test_server.h).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "player/src/api/v1/user_agent.h"
#include "player/src/api/v1/v1_test_server.h"

namespace tovrel::player::api::v1::test {
namespace {

using Ids = std::vector<std::string>;
using IdSet = std::multiset<std::string>;

const std::string kReplayClientHeader = "User-Agent: " + std::string(kReplayClientUserAgent);

class GamesRoute : public V1RoutesTest {
 protected:
  // The game ids of a games listing; its nextPage must be null.
  Ids games(const std::string& query, const std::vector<std::string>& headers = {}) {
    Json answer = listing("/tovrel/v1/games" + query, headers);
    EXPECT_TRUE(answer["nextPage"].is_null()) << query;
    return column(answer, "gameId");
  }
  IdSet game_set(const std::string& query) {
    Ids ids = games(query);
    return IdSet(ids.begin(), ids.end());
  }
};

TEST_F(GamesRoute, WithoutQueryListsEveryGameFromTheEpochOnWithItsLatestDocument) {
  start();
  Json answer = listing("/tovrel/v1/games");
  // g4 started before 1970; g3 has no start time and stays.
  Ids ids = column(answer, "gameId");
  EXPECT_EQ(IdSet(ids.begin(), ids.end()), (IdSet{"g1", "g2", "g3", "g5"}));
  std::map<std::string, std::string> rows;
  for (const Json& row : answer["data"]) rows[row["gameId"].get<std::string>()] = row.dump();
  EXPECT_EQ(rows["g1"],
            R"({"gameId":"g1","startTime":"2020-08-01T10:00:00Z","endTime":"2020-08-01T10:30:00Z",)"
            R"("data":{"id":"g1","started":true,"finalized":true,"homePitcher":"p1","awayPitcher":"p2",)"
            R"("homeTeam":"t1","awayTeam":"t2","weather":1}})");
  // Start times are held in UTC and written with a fraction only when there
  // is one; an absent time is null.
  EXPECT_EQ(Json::parse(rows["g2"])["startTime"], "2020-08-01T11:00:00Z");
  EXPECT_EQ(Json::parse(rows["g5"])["startTime"], "2020-08-03T00:00:00.500Z");
  EXPECT_TRUE(Json::parse(rows["g3"])["startTime"].is_null());
  EXPECT_EQ(Json::parse(rows["g3"])["endTime"], "2020-08-02T12:00:00Z");
  // One date's entries come in stored order.
  EXPECT_EQ(games("?day=1&season=3"), (Ids{"g1", "g2"}));
}

TEST_F(GamesRoute, AKeyOutsideTheFormGivesTheUnfilteredList) {
  start();
  for (const char* query : {"?id=x", "?Season=3", "?season=3&id=x", "?started=true&order=asc&foo"}) {
    EXPECT_EQ(game_set(query), (IdSet{"g1", "g2", "g3", "g4", "g5"})) << query;
  }
  // `_method` is no such key, and a key cut at "." names its field.
  EXPECT_EQ(game_set("?_method=PUT&day=2"), (IdSet{"g3"}));
  EXPECT_EQ(game_set("?day.x=2"), (IdSet{"g3"}));
}

TEST_F(GamesRoute, FiltersNarrowTheList) {
  start();
  struct Case {
    const char* query;
    IdSet expected;
  };
  const Case cases[] = {
      // Date keys; a repeated key applies no filter.
      {"?season=3", {"g1", "g2", "g3", "g5"}},
      {"?season=3&season=4", {"g1", "g2", "g3", "g5"}},
      {"?day=2", {"g3"}},
      {"?tournament=1", {"g5"}},
      {"?tournament=0&after=1960-01-01T00:00:00Z", {"g4"}},
      {"?tournament=0", {}},
      {"?day=x", {"g1", "g2", "g3", "g5"}},
      // Boolean words; "1" is none, so no filter applies. A "started" that is
      // text never matches.
      {"?started", {"g1", "g2"}},
      {"?started=YES", {"g1", "g2"}},
      {"?started=off", {"g3"}},
      {"?started=1", {"g1", "g2", "g3", "g5"}},
      {"?finished=true", {"g1"}},
      {"?finished=no", {"g2", "g3"}},
      // Pitchers and teams: home or away; a missing away member reads as the
      // empty text (which an empty piece matches), a null one does not.
      {"?pitcher=p1", {"g1", "g3"}},
      {"?pitcher=p2,p3", {"g1", "g2"}},
      {"?pitcher=", {"g2", "g5"}},
      {"?team=t1", {"g1", "g2"}},
      {"?team=t9,", {"g3", "g5"}},
      {"?team=a+b", {}},
      // Weather compares integers only: the text "1" does not equal 1.
      {"?weather=1", {"g1"}},
      {"?weather=%2B7", {"g2"}},
      {"?weather=7,-1&after=1960-01-01T00:00:00Z", {"g2", "g4"}},
      // The start window is inclusive at both ends; games without start time
      // always pass it, even an empty window.
      {"?after=2020-08-01T11:00:00Z", {"g2", "g3", "g5"}},
      {"?after=2020-08-01T12:00:00%2B01:00", {"g2", "g3", "g5"}},
      {"?before=2020-08-01T10:00:00Z", {"g1", "g3"}},
      {"?after=2020-08-03T00:00:00.500000001Z", {"g3"}},
      {"?after=2020-08-02T00:00:00Z&before=2020-08-01T00:00:00Z", {"g3"}},
      // Count examines entries; a repeated count examines them all.
      {"?count=0", {}},
      {"?count=2&count=5", {"g1", "g2", "g3", "g5"}},
      {"?season=3&started=true&team=t2", {"g1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(game_set(c.query), c.expected) << c.query;
}

TEST_F(GamesRoute, CountIsSpentBeforeTheOtherTests) {
  start();
  EXPECT_EQ(games("?day=1&season=3&count=1"), (Ids{"g1"}));
  // g1 takes the one place and then fails the window, so g2 is never looked at.
  EXPECT_EQ(games("?day=1&season=3&count=1&after=2020-08-01T10:30:00Z"), (Ids{}));
  EXPECT_EQ(games("?day=1&season=3&count=2&after=2020-08-01T10:30:00Z"), (Ids{"g2"}));
  EXPECT_LE(games("?count=3").size(), 3u);
}

TEST_F(GamesRoute, OrderSortsByStartTimeWithGamesWithoutStartFirst) {
  start();
  EXPECT_EQ(games("?order=asc"), (Ids{"g3", "g1", "g2", "g5"}));
  EXPECT_EQ(games("?order=DESC"), (Ids{"g5", "g2", "g1", "g3"}));
  EXPECT_EQ(games("?order=dEsC&season=3&day=1"), (Ids{"g2", "g1"}));
  // Not an order: the list stays unsorted, so only its members are known.
  EXPECT_EQ(game_set("?order=descending"), (IdSet{"g1", "g2", "g3", "g5"}));
}

TEST_F(GamesRoute, TheReplayClientGetsEveryStartedGameWithItsDateWhateverTheQuery) {
  start();
  for (const char* query : {"", "?season=3&order=desc&before=garbage", "?id=x", "?weather=x"}) {
    Json answer = listing(std::string("/tovrel/v1/games") + query, {kReplayClientHeader});
    EXPECT_TRUE(answer["nextPage"].is_null());
    std::map<std::string, Json> rows;
    for (const Json& row : answer["data"]) rows[row["gameId"].get<std::string>()] = row;
    // Games without start time and those before 1970 are left out.
    ASSERT_EQ(rows.size(), 3u) << query;
    EXPECT_EQ(rows["g1"].dump(),
              R"({"gameId":"g1","startTime":"2020-08-01T10:00:00Z","endTime":"2020-08-01T10:30:00Z",)"
              R"("data":{"day":1,"season":3}})");
    EXPECT_EQ(rows["g2"]["data"].dump(), R"({"day":1,"season":3})");
    EXPECT_EQ(rows["g5"]["data"].dump(), R"({"day":5,"season":3,"tournament":1})");
  }
  // Any other user agent is an ordinary client.
  EXPECT_EQ(games("?day=2", {"User-Agent: " + std::string(kReplayClientUserAgent) + "x"}), (Ids{"g3"}));
  EXPECT_EQ(games("?day=2", {"user-agent: TOVREL-REPLAY-CLIENT/1"}), (Ids{"g3"}));
}

TEST_F(GamesRoute, BadDatesAndWeatherAreHandlerFailures) {
  start();
  for (const char* query : {"?after=garbage", "?before=2020-08-01", "?after=2020-08-01T00:00:00",
                            "?weather=1,x", "?weather=", "?weather=1,,2", "?weather=9223372036854775808"}) {
    expect_handler_failure(std::string("/tovrel/v1/games") + query);
  }
  // The server serves on, and the same values are fine elsewhere.
  EXPECT_EQ(game_set("?weather=-1"), (IdSet{}));
  EXPECT_EQ(game_set("?after=garbage&id=x").size(), 5u);
}

TEST_F(GamesRoute, StoreErrorsAreAnsweredWithTheirMessage) {
  Options options;
  options.games.ghost_game = true;
  start(options);
  // Without filters the ghost is examined and its document read.
  expect_error("/tovrel/v1/games", "entity not found");
  expect_error("/tovrel/v1/games?id=x", "entity not found");
  // Entries that are never examined, or fall outside the window, are never read.
  EXPECT_EQ(game_set("?season=3"), (IdSet{"g1", "g2", "g3", "g5"}));
  EXPECT_EQ(games("?season=9&count=0"), (Ids{}));
  EXPECT_EQ(games("?season=9", {kReplayClientHeader}).size(), 3u);
}

TEST_F(GamesRoute, WithoutAGameTapeOnlyListingsThatReadNoDocumentSucceed) {
  Options options;
  options.games.game_tape = false;
  start(options);
  expect_error("/tovrel/v1/games", "entity type not found");
  expect_error("/tovrel/v1/games?foo=bar", "entity type not found");
  EXPECT_EQ(games("?count=0"), (Ids{}));
  EXPECT_EQ(games("", {kReplayClientHeader}).size(), 3u);
}

}  // namespace
}  // namespace tovrel::player::api::v1::test
