/*
 * Checks FeedEvent's JSON writing: append_json writes one object per event with its keys in a
 * fixed order, writes a span of events as an array, and json_size predicts the written length
 * exactly.
 */
#include "tovrel_lib/src/feed/event.h"

#include <gtest/gtest.h>

namespace tovrel::feed {
namespace {

TEST(FeedEventJsonTest, WritesFourteenKeysInOrderWithNullForAbsentTagLists) {
  FeedEvent event;
  event.category = -3;
  // Seconds with 7,000,000 nanoseconds print as .007 in the created text.
  event.created = {1600000000, 7'000'000};
  event.day = -12;
  event.phase = 255;
  // A tag list that is present but empty writes [], while tag lists left unset write null.
  event.player_tags = std::vector<platform::Uuid>{};
  event.type = 32767;
  event.season = -128;
  event.metadata = nullptr;
  std::string out;
  append_json(out, std::span<const FeedEvent>(&event, 1));
  EXPECT_EQ(out,
            "[{\"id\":\"00000000-0000-0000-0000-000000000000\",\"category\":-3,"
            "\"created\":\"2020-09-13T12:26:40.007Z\",\"day\":-12,\"description\":\"\",\"nuts\":0,\"phase\":255,"
            "\"playerTags\":[],\"gameTags\":null,\"teamTags\":null,\"type\":32767,\"tournament\":-1,"
            "\"season\":-128,\"metadata\":null}]");
  out.clear();
  append_json(out, std::span<const FeedEvent>());
  EXPECT_EQ(out, "[]");
}

TEST(FeedEventJsonTest, SizeIsTheLengthOfTheText) {
  FeedEvent plain;
  FeedEvent full;
  full.category = -3;
  full.created = {1600000000, 7'000'000};
  full.day = -12;
  full.description = "say \"hi\"\n";
  full.player_tags = std::vector<platform::Uuid>{};
  full.game_tags = std::vector<platform::Uuid>{platform::Uuid{}, platform::Uuid{}};
  full.team_tags = std::vector<platform::Uuid>{platform::Uuid{}};
  full.season = -128;
  full.metadata = platform::json::Json::object({{"k", 1.5}, {"list", {1, "two"}}});
  // Escapes, filled tag lists and nested metadata must all be counted by json_size exactly as
  // append_json writes them.
  for (const FeedEvent* event : {&plain, &full}) {
    std::string out;
    append_json(out, *event);
    EXPECT_EQ(json_size(*event), out.size()) << out;
  }
}

}  // namespace
}  // namespace tovrel::feed
