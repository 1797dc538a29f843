// Costs of entity reconstruction, next to the bare decompression of the same
// records so each can be read as a ratio to it.
//
// The tape: one entity with 1,000 rows and a checkpoint every 50 rows; each
// checkpoint row holds the whole document (about 5 KB of JSON), every other
// row replaces a few members.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/io/file.h"
#include "platform/zstd/zstd.h"
#include "testing/common/temp_folder.h"
#include "testing/tape/tape_writer.h"
#include "tovrel_lib/src/entity_store/patch_record.h"
#include "tovrel_lib/src/entity_store/tape_database.h"

namespace {

using platform::json::Json;
using testing_tape::Record;
using tovrel::entity_store::TapeDatabase;

// With 1,000 rows and a checkpoint every 50, the checkpoints fall on rows 0, 50, …, 950, so there
// are 20 whole-document rows and 980 rows of replacements.
constexpr std::uint32_t kRows = 1000;
constexpr std::uint32_t kCheckpointEvery = 50;
// The largest 32-bit value, so it lies past every row's time; the last row is at 1600000000 + 999
// × 60 = 1600059940.
constexpr std::uint32_t kForever = 4294967295u;
const std::string kId = "team-0001";

// A team-like document of about 5 KB.
Json make_document(std::uint32_t version) {
  Json doc = Json::object();
  doc["id"] = kId;
  doc["fullName"] = "Example Crabs";
  doc["wins"] = version;
  doc["losses"] = version / 2;
  doc["runs"] = 12.5 + version;
  Json players = Json::array();
  // Forty players, each with a long id, a name and a stats array, make up most of the document's
  // size; only wins, losses and runs depend on the version.
  for (int i = 0; i < 40; ++i) {
    players.push_back(Json{{"id", "player-" + std::to_string(1000 + i) + "-5c8e-4b1f-9e5a-0242ac120002"},
                           {"name", "Player Number " + std::to_string(i)},
                           {"batting", 0.25 + i / 100.0},
                           {"active", i % 3 != 0},
                           {"stats", Json::array({i, i * 2, i * 3})}});
  }
  doc["lineup"] = players;
  doc["motto"] = "Still here";
  return doc;
}

// Built once and shared by every benchmark. It keeps the written tape's paths, the byte ranges of
// its rows, the raw bytes of one record of each kind, and the map from member ids to pointers that
// decoding needs.
struct Fixture {
  testing_tools::TempFolder folder{"entities-bench"};
  testing_tape::TapePaths paths;
  std::vector<testing_tape::Row> rows;
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> ops_record;
  std::vector<std::uint8_t> whole_record;
  tovrel::entity_store::PathMap path_map;
  Json document;

  Fixture() {
    testing_tape::TapeWriter tape;
    // Ids 0 to 3 name the four members that every non-checkpoint row replaces; the copy into
    // path_map lets decode_patch_record resolve them without the writer.
    auto& entity = tape.entity(kId, {{0, "/wins"}, {1, "/losses"}, {2, "/runs"}, {3, "/lineup/4/active"}});
    for (const auto& [id, pointer] : entity.path_map) path_map.insert_or_assign(id, pointer);
    entity.checkpoint_every = kCheckpointEvery;
    for (std::uint32_t i = 0; i < kRows; ++i) {
      Record record;
      // For example, row 50 holds a whole document. Row 51 sets wins 51, losses 25, runs 63.5 and
      // /lineup/4/active false, since 51 is odd.
      if (i % kCheckpointEvery == 0) {
        record.whole(make_document(i));
      } else {
        record.replace(0, i).replace(1, i / 2).replace(2, 12.5 + i).replace(3, i % 2 == 0);
      }
      // Row 1 is the first operations-only row and row 0 the first checkpoint; their bytes feed
      // the two decode benchmarks.
      if (i == 1) ops_record = record.bytes();
      if (i == 0) whole_record = record.bytes();
      // Rows are one minute apart from 1600000000.
      tape.version(entity, 1600000000 + i * 60, record);
    }
    rows = entity.rows;
    // The same content as row 0's checkpoint, kept for the JSON writing benchmark.
    document = make_document(0);
    paths = tape.write(folder.path(), "team");
    data = tape.data_file();
  }
};

// A function-local static, so the tape is written on the first call only and later benchmarks
// reuse it.
const Fixture& fixture() {
  static const Fixture instance;
  return instance;
}

// The capacity separates the uncached runs (0) from the cached ones (30).
TapeDatabase open_database(std::size_t cache_capacity) {
  return TapeDatabase::open(fixture().paths.header, fixture().paths.data, nullptr, cache_capacity).value();
}

void BM_DecodePatchRecord_Operations(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(tovrel::entity_store::decode_patch_record(f.ops_record, f.path_map));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.ops_record.size()));
}
BENCHMARK(BM_DecodePatchRecord_Operations);

void BM_DecodePatchRecord_WholeDocument(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(tovrel::entity_store::decode_patch_record(f.whole_record, f.path_map));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.whole_record.size()));
}
BENCHMARK(BM_DecodePatchRecord_WholeDocument);

void BM_GetEntity_Latest_Uncached(benchmark::State& state) {
  TapeDatabase db = open_database(0);
  for (auto _ : state) benchmark::DoNotOptimize(db.get_entity(kId, kForever));
}
BENCHMARK(BM_GetEntity_Latest_Uncached);

void BM_GetEntity_Latest_Cached(benchmark::State& state) {
  TapeDatabase db = open_database(30);
  (void)db.get_entity(kId, kForever);
  // The untimed call before the loop fills the cache, so every timed call can find the rebuilt
  // entity there.
  for (auto _ : state) benchmark::DoNotOptimize(db.get_entity(kId, kForever));
}
BENCHMARK(BM_GetEntity_Latest_Cached);

void BM_GetEntityVersions_AllRows(benchmark::State& state) {
  TapeDatabase db = open_database(30);
  for (auto _ : state) benchmark::DoNotOptimize(db.get_entity_versions(kId, kForever, 0));
  // Counting kRows items per iteration makes the rate read as rows per second.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_GetEntityVersions_AllRows);

void BM_WriteJson_5KB(benchmark::State& state) {
  const Json& doc = fixture().document;
  std::string out;
  for (auto _ : state) {
    // Clearing rather than recreating keeps the string's capacity, so after the first pass the
    // timed writes do not grow it. After the loop, out holds the last pass's text, which has the
    // same size every time.
    out.clear();
    platform::json::write_json(out, doc);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
  state.counters["json_bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_WriteJson_5KB);

// The decompression alone of the rows a reconstruction reads: rows
// [first, kRows) read from the file with one positioned read each.
void decompress_rows(benchmark::State& state, std::size_t first) {
  const Fixture& f = fixture();
  auto file = platform::ReadOnlyFile::open(f.paths.data).value();
  auto decompressor = platform::zstd::RecordDecompressor::create().value();
  std::vector<std::uint8_t> compressed;
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    for (std::size_t i = first; i < f.rows.size(); ++i) {
      // Each row's compressed bytes span [start, end) in the data file, and the buffer is resized
      // to exactly that span.
      compressed.resize(f.rows[i].end - f.rows[i].start);
      (void)file.read_exact_at(f.rows[i].start, compressed);
      (void)decompressor.decompress(compressed, nullptr, out);
      benchmark::DoNotOptimize(out.data());
    }
  }
}

// What get_entity at the latest version reads: the last checkpoint on.
void BM_ZstdOnly_LatestRows(benchmark::State& state) { decompress_rows(state, kRows - kCheckpointEvery); }
// Starts at row 1000 − 50 = 950, the last checkpoint, so each iteration decompresses 50 rows.
BENCHMARK(BM_ZstdOnly_LatestRows);

// What get_entity_versions over all rows reads.
void BM_ZstdOnly_AllRows(benchmark::State& state) { decompress_rows(state, 0); }
// Starts at row 0, so each iteration decompresses all 1,000 rows.
BENCHMARK(BM_ZstdOnly_AllRows);

}  // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
