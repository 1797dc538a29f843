/*
 * Generates a synthetic archive of the size a LargeArchiveShape describes, one tape per type with
 * entities given made-up UUIDs. Each entity's rows alternate between whole documents from
 * document_of and small patches over three registered paths. When the shape asks for games, the
 * first type's loop also builds date entries, and the index is written after every tape.
 */
#include "testing/entity_store/large_archive.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "testing/entity_store/dates_writer.h"
#include "testing/tape/tape_writer.h"

namespace testing_entity_store {

namespace {

// The type fills the first group and the index the last, e.g. type 2, index 5 gives
// "00000002-0000-4000-8000-000000000005".
std::string fake_uuid(int type, int index) {
  char text[37];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", static_cast<unsigned>(type),
                static_cast<unsigned>(index));
  return text;
}

// substr(24) is the last 12 hex digits, the index; for version 14, wins is 4, losses 2 and ratio
// 0.5 + 0/10 = 0.5.
testing_tape::Json document_of(const std::string& id, int type, long version) {
  return {{"id", id},
          {"type", type},
          {"name", "Entity " + id.substr(24)},
          {"counter", version},
          {"stats", {{"wins", version / 3}, {"losses", version / 5}, {"ratio", 0.5 + static_cast<double>(version % 7) / 10}}},
          {"tags", {"alpha", "beta"}},
          {"history", testing_tape::Json::array()}};
}

}  // namespace

void write_large_tapes(const std::string& directory, const LargeArchiveShape& shape) {
  // Integer division drops remainders: 20000 entities over 10 types give 2000 per type, and
  // 1000000 rows over 20000 entities give 50 rows each.
  const int per_type = shape.entities / shape.types;
  const long rows_per_entity = shape.rows / shape.entities;
  std::vector<IndexedDate> dates;
  for (int type = 0; type < shape.types; ++type) {
    bool games = shape.games > 0 && type == 0;
    std::string name = games ? "game_updates" : "type" + std::to_string(type);
    testing_tape::TapeWriter writer;
    for (int index = 0; index < per_type; ++index) {
      std::string id = fake_uuid(type, index);
      testing_tape::Entity& entity = writer.entity(id, {{0, "/counter"}, {1, "/history/-"}, {2, "/stats/wins"}});
      entity.checkpoint_every = shape.checkpoint_every;
      for (long row = 0; row < rows_per_entity; ++row) {
        // Rows are an hour apart and entities are offset by their index in seconds, e.g. row 1 of
        // index 3 is at first_time + 3603.
        std::uint32_t time = shape.first_time + static_cast<std::uint32_t>(row * 3600 + index);
        testing_tape::Record record;
        // A whole row's history holds the values from the last multiple of 10 up to the row, e.g.
        // row 75 gets 70..74; row 50 gets none.
        if (row % shape.checkpoint_every == 0) {
          testing_tape::Json document = document_of(id, type, row);
          for (long h = row - row % 10; h < row; ++h) document["history"].push_back(h);
          record.whole(document);
        } else {
          // Path 0 sets the counter to the row, path 1 appends the row to history, and path 2 sets
          // wins to row / 3, the same value a whole document at that row would hold.
          record.replace(0, row).add(1, row).replace(2, row / 3);
        }
        writer.version(entity, time, record);
      }
    }
    // The index lists `games` game entries on as many dates; they cycle over
    // the game entities so that every listed game can be rebuilt.
    if (games) {
      for (int game = 0; game < shape.games; ++game) {
        std::uint32_t start = shape.first_time + static_cast<std::uint32_t>(game) * 60;
        char text[32];
        std::time_t seconds = start;
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&seconds));
        // Game 250 lands on day 50 of season 2, starting 250 minutes after first_time, formatted
        // in UTC.
        dates.push_back(IndexedDate{game % 100, game / 100, std::nullopt,
                                    {{fake_uuid(type, game % per_type), std::string(text), std::nullopt}}});
      }
    }
    writer.write(directory, name);
  }
  if (!dates.empty()) write_dates_index(directory + "/games.dates.riv.1", dates);
}

}  // namespace testing_entity_store
