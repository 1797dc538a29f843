// The two rebuild-heavy reads of the HTTP API on the large benchmark archive,
// each beside its decode floor: the one-shot Zstandard decompression, from
// memory, of exactly the records that the read decompresses.
//
//   page of 100 entities   the route's own work for `entities?type=<page
//                          type>&count=100`: a first page of the walk over
//                          every id (the last 100 ids, each rebuilt at the
//                          latest moment; 100 ids swept in turn never hit the
//                          30-entry cache), its walk kept in the page cache,
//                          and the answer's JSON text
//   games of a season      the route's own work for `games?season=<season>`:
//                          every indexed game of the season rebuilt at the
//                          latest moment, and the answer's JSON text
//
// The rebuild loops call the routes' functions (without HTTP), gathering the
// JSON size as the answer budget does and sizing the text from it.
//
// The *_SideBySide runs time the floor and the route one after the other in
// each iteration and report the ratio of their totals: the machine's noise
// (other work, frequency changes) then falls on both alike, which separate
// runs seconds apart cannot promise.
//
// The archive is the one `make bench-http` writes (TOVREL_BENCH_ARCHIVE,
// default /var/tmp/tovrel-bench/archive); its targets.env names the page
// type and the season.
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/archive_targets.h"
#include "platform/io/file.h"
#include "player/src/api/common/page_cache.h"
#include "player/src/api/common/whole_answer.h"
#include "player/src/api/v1/games.h"
#include "player/src/api/v2/entities.h"
#include "tovrel_lib/src/entity_store/multi_database.h"

namespace {

using tovrel::entity_store::EntityData;
using tovrel::entity_store::MultiDatabase;
using tovrel::entity_store::TapeDatabase;

using tovrel_bench::archive_folder;
using tovrel_bench::read_targets;

// One type's ids to rebuild, with the compressed records a latest-moment
// rebuild of them decompresses (from the last checkpoint row on).
struct Workload {
  std::string type;
  std::vector<std::string> ids;
  std::vector<std::vector<std::uint8_t>> records;
  std::size_t decompressed_bytes = 0;
};

struct Archive {
  MultiDatabase store;
  Workload page;
  Workload games;
  std::string season;
};

void add_records(const TapeDatabase& db, platform::ReadOnlyFile& data, Workload& work, const std::string& id) {
  const EntityData& entity = db.entities().at(id);
  std::size_t count = entity.patches.size();
  std::size_t first = 0;
  if (count > 0 && entity.checkpoint_every != 0 && entity.checkpoint_every != 4294967295u)
    first = (count - 1) - (count - 1) % entity.checkpoint_every;
  for (std::size_t i = first; i < count; ++i) {
    auto range = entity.range_of(entity.patches[i]);
    std::vector<std::uint8_t> bytes(range.end - range.start);
    if (!data.read_exact_at(range.start, bytes)) std::abort();
    work.decompressed_bytes += ZSTD_getFrameContentSize(bytes.data(), bytes.size());
    work.records.push_back(std::move(bytes));
  }
}

void fill_records(const std::string& folder, Archive& archive, Workload& work) {
  const TapeDatabase& db = archive.store.tapes().at(work.type)->db;
  auto data = platform::ReadOnlyFile::open(folder + "/tapes/" + work.type + ".riv.1");
  if (!data) std::abort();
  for (const std::string& id : work.ids) add_records(db, *data, work, id);
}

Archive& archive() {
  static Archive* instance = [] {
    std::string folder = archive_folder();
    auto targets = read_targets(folder);
    auto store = MultiDatabase::from_folder(folder + "/tapes", {}, 30);
    if (!store) {
      std::fprintf(stderr, "cannot load %s/tapes: %s\n", folder.c_str(), store.error().message().c_str());
      std::exit(1);
    }
    auto* loaded = new Archive{std::move(*store), {}, {}, targets["GAMES_SEASON"]};
    loaded->page.type = targets["PAGE_TYPE"];
    auto ids = loaded->store.all_ids(loaded->page.type).value();
    // The route pops ids from the back of the listing.
    for (std::size_t i = 0; i < 100 && i < ids.size(); ++i) loaded->page.ids.push_back(ids[ids.size() - 1 - i]);
    fill_records(folder, *loaded, loaded->page);

    loaded->games.type = "game_updates";
    std::int32_t season = std::stoi(targets["GAMES_SEASON"]);
    for (const auto& [date, entries] : loaded->store.dates())
      if (date.season == season)
        for (const auto& entry : entries) loaded->games.ids.push_back(entry.game_id);
    fill_records(folder, *loaded, loaded->games);
    return loaded;
  }();
  return *instance;
}

// Runs `answer(stop)` as a route does: the JSON size of what it gathers is
// counted through the stop check, and the answer's text is written into a
// buffer sized from that count.
template <typename Answer>
void answer_once(Answer&& answer) {
  std::int64_t gathered = 0;
  tovrel::StopCheck stop([&](std::int64_t change) {
    gathered += change;
    return true;
  });
  auto built = answer(stop);
  if (!built) std::abort();
  std::string text;
  text.reserve(tovrel::player::api::WholeAnswer::text_room(gathered));
  built->append_json(text);
  benchmark::DoNotOptimize(text.data());
}

// The floor: each record decompressed in one call into a buffer sized from
// its frame header.
class Floor {
 public:
  Floor() : dctx_(ZSTD_createDCtx()) {}
  ~Floor() { ZSTD_freeDCtx(dctx_); }
  Floor(const Floor&) = delete;
  Floor& operator=(const Floor&) = delete;

  void run(const Workload& work) {
    for (const auto& record : work.records) {
      out_.resize(ZSTD_getFrameContentSize(record.data(), record.size()));
      std::size_t size = ZSTD_decompressDCtx(dctx_, out_.data(), out_.size(), record.data(), record.size());
      if (ZSTD_isError(size)) std::abort();
      benchmark::DoNotOptimize(out_.data());
    }
  }

 private:
  ZSTD_DCtx* dctx_;
  std::vector<std::uint8_t> out_;
};

template <typename Answer>
void rebuild(benchmark::State& state, const Workload& work, Answer&& answer) {
  for (auto _ : state) answer_once(answer);
  state.counters["rebuilds"] = static_cast<double>(work.ids.size());
  state.counters["rows"] = static_cast<double>(work.records.size());
}

void floor(benchmark::State& state, const Workload& work) {
  Floor decoder;
  for (auto _ : state) decoder.run(work);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * work.decompressed_bytes));
}

// The route and its floor one after the other in every iteration, so that
// both meet the same state of a noisy machine; the time reported is the
// route's, and `ratio` is the route's total time over the floor's.
template <typename Answer>
void side_by_side(benchmark::State& state, const Workload& work, Answer&& answer) {
  using Clock = std::chrono::steady_clock;
  Floor decoder;
  Clock::duration route_time{};
  Clock::duration floor_time{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    decoder.run(work);
    const Clock::time_point middle = Clock::now();
    answer_once(answer);
    const Clock::time_point end = Clock::now();
    floor_time += middle - start;
    route_time += end - middle;
    state.SetIterationTime(std::chrono::duration<double>(end - middle).count());
  }
  const double floor_seconds = std::chrono::duration<double>(floor_time).count();
  state.counters["floor_us"] = benchmark::Counter(floor_seconds * 1e6 / static_cast<double>(state.iterations()));
  state.counters["ratio"] = std::chrono::duration<double>(route_time).count() / floor_seconds;
}

auto page_answer() {
  return [cache = std::make_shared<tovrel::player::api::PageCache>(20)](const tovrel::StopCheck& stop) {
    tovrel::player::api::EntityReq req;
    req.type = archive().page.type;
    req.count = 100;
    return tovrel::player::api::answer_entities(req, archive().store, *cache, stop);
  };
}

auto games_answer() {
  auto req = tovrel::player::api::v1::read_games_request("season=" + archive().season);
  if (!req) std::abort();
  return [req](const tovrel::StopCheck& stop) {
    return tovrel::player::api::v1::list_games(req, tovrel::player::UserAgent{}, archive().store, stop);
  };
}

void page_of_100(benchmark::State& state) { rebuild(state, archive().page, page_answer()); }
void games_of_season(benchmark::State& state) { rebuild(state, archive().games, games_answer()); }

void BM_PageOf100_Rebuild(benchmark::State& state) { page_of_100(state); }
void BM_PageOf100_Floor(benchmark::State& state) { floor(state, archive().page); }
void BM_PageOf100_SideBySide(benchmark::State& state) { side_by_side(state, archive().page, page_answer()); }
void BM_GamesOfSeason_Rebuild(benchmark::State& state) { games_of_season(state); }
void BM_GamesOfSeason_Floor(benchmark::State& state) { floor(state, archive().games); }
void BM_GamesOfSeason_SideBySide(benchmark::State& state) { side_by_side(state, archive().games, games_answer()); }

BENCHMARK(BM_PageOf100_Rebuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageOf100_Floor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageOf100_SideBySide)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_GamesOfSeason_Rebuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GamesOfSeason_Floor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GamesOfSeason_SideBySide)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace
BENCHMARK_MAIN();
