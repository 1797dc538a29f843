#include "player/src/api/common/envelopes.h"

#include <string>

#include <gtest/gtest.h>

namespace tovrel::player {
namespace {

using platform::json::Json;
using platform::time::UtcDateTime;

template <typename T>
std::string json_text(const T& record) {
  std::string out;
  record.append_json(out);
  return out;
}

EntityVersion entity(std::string id, Json data) {
  EntityVersion record;
  record.entity_id = std::move(id);
  record.data = std::move(data);
  return record;
}

TEST(EnvelopesTest, V2PageWritesNextPageThenItems) {
  V2Page<EntityVersion> page;
  page.items.push_back(entity("a", 1));
  page.items.push_back(entity("b", 2));
  std::string first = json_text(page.items[0]);
  std::string second = json_text(page.items[1]);
  EXPECT_EQ(json_text(page), R"({"nextPage":null,"items":[)" + first + "," + second + "]}");

  page.next_page = "tok";
  page.items.clear();
  EXPECT_EQ(json_text(page), R"({"nextPage":"tok","items":[]})");
}

TEST(EnvelopesTest, V1PageWritesNextPageThenData) {
  V1Page<GameRow> empty;
  EXPECT_EQ(json_text(empty), R"({"nextPage":null,"data":[]})");

  V1Page<GameUpdateRow> updates;
  updates.next_page = "n";
  updates.data.push_back(GameUpdateRow{"g", UtcDateTime::from_unix_seconds(0), "", nullptr});
  EXPECT_EQ(json_text(updates),
            R"({"nextPage":"n","data":[{"gameId":"g","timestamp":"1970-01-01T00:00:00Z","hash":"","data":null}]})");
}

}  // namespace
}  // namespace tovrel::player
