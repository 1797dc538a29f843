/*
 * Checks the JSON text of both list envelopes against exact expected strings: records appear in
 * order with commas between them, an unset next page is written as null, a set one as a quoted
 * string, and an empty list as "[]".
 */
#include "player/src/api/common/envelopes.h"

#include <string>

#include <gtest/gtest.h>

namespace tovrel::player {
namespace {

using platform::time::UtcDateTime;

TEST(EnvelopesTest, V2PageWritesNextPageThenItems) {
  V2Page<SharedVersion> page;
  // Both items have an empty hash and a default UtcDateTime, which the expected text shows as the
  // epoch.
  page.items.emplace_back(EntityVersion{"a", "", UtcDateTime{}, std::nullopt, 1});
  page.items.emplace_back(EntityVersion{"b", "", UtcDateTime{}, std::nullopt, 2});
  std::string text;
  page.append_json(text);
  EXPECT_EQ(text, R"({"nextPage":null,"items":[)"
                  R"({"entityId":"a","hash":"","validFrom":"1970-01-01T00:00:00Z","validTo":null,"data":1},)"
                  R"({"entityId":"b","hash":"","validFrom":"1970-01-01T00:00:00Z","validTo":null,"data":2}]})");

  // Reusing the page with a token and no items shows that the empty list still writes its
  // brackets.
  page.next_page = "tok";
  page.items.clear();
  text.clear();
  page.append_json(text);
  EXPECT_EQ(text, R"({"nextPage":"tok","items":[]})");
}

TEST(EnvelopesTest, V1PageWritesNextPageThenData) {
  std::string text;
  V1Page<GameRow>{}.append_json(text);
  EXPECT_EQ(text, R"({"nextPage":null,"data":[]})");

  V1Page<GameUpdateRow> updates;
  updates.next_page = "n";
  // The expected text shows a GameUpdateRow written with gameId and timestamp keys and a null data
  // value.
  updates.data.push_back(GameUpdateRow{SharedVersion(EntityVersion{"g", "", UtcDateTime{}, std::nullopt, nullptr})});
  text.clear();
  updates.append_json(text);
  EXPECT_EQ(text, R"({"nextPage":"n","data":[{"gameId":"g","timestamp":"1970-01-01T00:00:00Z","hash":"","data":null}]})");
}

}  // namespace
}  // namespace tovrel::player
