// Generates a large tapes directory for benchmarks and load tests: `types`
// entity types named type0..typeN, `entities` entities spread evenly over
// them and `rows` versions spread evenly over the entities. Every entity's
// first row and every `checkpoint_every`-th row after it is a whole
// document; the others replace one counter and add to a small history.
// With `games` > 0 the first type is "game_updates" and a games-by-date
// index lists that many game entries, one per date, cycling over its
// entities.
#pragma once

#include <cstdint>
#include <string>

namespace testing_entity_store {

struct LargeArchiveShape {
  int types = 10;
  int entities = 20000;
  long rows = 1000000;
  std::uint32_t checkpoint_every = 50;
  int games = 0;
  std::uint32_t first_time = 1598000000;  // 2020-08-21
};

void write_large_tapes(const std::string& directory, const LargeArchiveShape& shape);

}  // namespace testing_entity_store
