#include "tovrel_lib/src/records.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tovrel {
namespace {

using platform::json::Json;
using platform::time::UtcDateTime;

// The text of a record or envelope; its counted size must be the same.
template <typename T>
std::string json_text(const T& record) {
  std::string out;
  record.append_json(out);
  EXPECT_EQ(record.json_size(), out.size()) << out;
  return out;
}

EntityVersion entity(std::string id, std::int64_t seconds, Json data) {
  EntityVersion record;
  record.entity_id = std::move(id);
  record.valid_from = UtcDateTime::from_unix_seconds(seconds);
  record.data = std::move(data);
  return record;
}

TEST(RecordsTest, EntityWritesEveryKeyInDeclaredOrder) {
  // Members of data keep their stored order, even where it is not sorted.
  Json data = Json::object();
  data["z"] = 1;
  data["a"] = Json::array({true, nullptr, -2, 1.5});
  EXPECT_EQ(json_text(entity("t-1", 1599169238, data)),
            R"({"entityId":"t-1","hash":"","validFrom":"2020-09-03T21:40:38Z","validTo":null,)"
            R"("data":{"z":1,"a":[true,null,-2,1.5]}})");

  EntityVersion streamed = entity("t-1", 0, Json::object());
  streamed.valid_to = "2020-09-03T21:40:38.500Z";
  streamed.hash = "h";
  EXPECT_EQ(json_text(streamed),
            R"({"entityId":"t-1","hash":"h","validFrom":"1970-01-01T00:00:00Z",)"
            R"("validTo":"2020-09-03T21:40:38.500Z","data":{}})");
}

TEST(RecordsTest, TextsEscapeQuotesBackslashesAndControlsOnly) {
  EXPECT_EQ(json_text(entity("a\"b\\c\nd\x01/\x7f\xc3\xa9", 0, nullptr)),
            "{\"entityId\":\"a\\\"b\\\\c\\nd\\u0001/\x7f\xc3\xa9\",\"hash\":\"\","
            "\"validFrom\":\"1970-01-01T00:00:00Z\",\"validTo\":null,\"data\":null}");
}

TEST(RecordsTest, GameWritesAbsentTimesAsNullAndFractionsByPrecision) {
  GameRow game;
  game.game_id = "g";
  game.data = std::make_shared<const Json>(Json::object({{"day", 3}, {"season", 12}}));
  EXPECT_EQ(json_text(game),
            R"({"gameId":"g","startTime":null,"endTime":null,"data":{"day":3,"season":12}})");

  game.start_time = UtcDateTime{1599169238, 500'000'000};
  game.end_time = UtcDateTime{1599169238, 1'000};
  EXPECT_EQ(json_text(game),
            R"({"gameId":"g","startTime":"2020-09-03T21:40:38.500Z","endTime":"2020-09-03T21:40:38.000001Z",)"
            R"("data":{"day":3,"season":12}})");
}

// A game update is a version of a game in another form: its id and validFrom
// become gameId and timestamp; its own hash and validTo are not written.
TEST(RecordsTest, GameUpdateWritesTimestampBeforeHash) {
  EntityVersion version = entity("g", 1599169238, Json::array({1, "x"}));
  version.hash = "h";
  version.valid_to = "2020-09-03T21:40:39Z";
  GameUpdateRow update{SharedVersion(std::move(version))};
  EXPECT_EQ(json_text(update), R"({"gameId":"g","timestamp":"2020-09-03T21:40:38Z","hash":"","data":[1,"x"]})");
}

// A shared version writes exactly what its record writes, and its size, once
// counted, stays right however often and by whomever it is asked.
TEST(RecordsTest, SharedVersionWritesAsItsRecord) {
  EntityVersion record = entity("t-\"1", 1599169238, Json::object({{"z", Json::array({1.5, "é", nullptr})}}));
  record.valid_to = "later";
  std::string expected;
  record.append_json(expected);

  const SharedVersion shared(record);
  const SharedVersion again = shared;
  EXPECT_TRUE(again.same_as(shared));
  EXPECT_FALSE(again.same_as(SharedVersion(record)));
  EXPECT_EQ(json_text(shared), expected);
  EXPECT_EQ(json_text(again), expected);
  EXPECT_EQ(shared.data_size(), std::string(R"({"z":[1.5,"é",null]})").size());
  EXPECT_EQ(*shared.shared_data(), record.data);
}

// A version holding its document as a tree writes what the same version
// holding it as Json writes, in every row that carries it, and makes its
// text and its Json once, for whichever readers ask for them at the same
// time.
TEST(RecordsTest, AVersionHeldAsATreeIsTheSameVersion) {
  const Json data = Json::parse(R"({"z":[1.5,"\u00e9",null,-3,4],"q":"a\"b","e":{}})");
  EntityVersion record = entity("t-1", 1599169238, data);
  std::string expected;
  record.append_json(expected);
  EntityVersion fields = record;
  fields.data = Json();

  const SharedVersion held(fields, platform::json::Tree::from_json(data));
  EXPECT_EQ(json_text(held), expected);
  EXPECT_EQ(held.data_size(), platform::json::json_text_size(data));
  EXPECT_EQ(held.entity_id(), "t-1");
  EXPECT_EQ(held.valid_from(), record.valid_from);
  EXPECT_FALSE(held.data_is_empty_object());
  EXPECT_TRUE(SharedVersion(fields, platform::json::Tree::from_json(Json::object())).data_is_empty_object());
  EXPECT_EQ(json_text(GameUpdateRow{held}), json_text(GameUpdateRow{SharedVersion(record)}));
  GameRow row{"g", std::nullopt, std::nullopt, nullptr, held};
  EXPECT_EQ(json_text(row), json_text(GameRow{"g", std::nullopt, std::nullopt, std::make_shared<const Json>(data), {}}));

  // A version that has made neither its text nor its Json yet, asked for
  // both by several readers at once.
  const SharedVersion fresh(fields, platform::json::Tree::from_json(data));
  std::vector<const Json*> seen(8);
  std::vector<std::string> texts(8);
  std::vector<std::thread> readers;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    readers.emplace_back([&, i] {
      texts[i] = json_text(fresh);
      seen[i] = &fresh->data;
    });
  }
  for (std::thread& reader : readers) reader.join();
  for (const Json* each : seen) EXPECT_EQ(each, seen.front());
  for (const std::string& text : texts) EXPECT_EQ(text, expected);
  EXPECT_EQ(fresh->data.dump(), data.dump());
  EXPECT_EQ(*fresh.shared_data(), data);
  EXPECT_EQ(json_text(held), expected);
}

}  // namespace
}  // namespace tovrel
