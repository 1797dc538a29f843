// The feed selections that read most, on the large benchmark archive written
// by `make bench-http` ($TOVREL_BENCH_DIR, default /var/tmp/tovrel-bench; its
// feed holds 1,000,000 events). Each selection is timed on a freshly loaded
// store (the first call of a process, one iteration) and on repeat calls:
//   - a category that no event has, at a moment after every event: every
//     pass down to the whole index meets every event;
//   - the two newest events with no time (the moment is now);
//   - a page of 100 by time (FEED_START of the archive's targets.env).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "tovrel_lib/src/feed/feed_database.h"

namespace {

using platform::time::UtcDateTime;
using tovrel::feed::FeedDatabase;

// Past the archive's last event; its events lie in 2020 and 2021.
constexpr std::int64_t kAfterEverything = 1767225600;  // 2026-01-01T00:00:00Z
// FEED_START=2021-01-17T06:40:00Z
constexpr std::int64_t kFeedStart = 1610865600;
constexpr std::int8_t kNoSuchCategory = 99;

std::string feed_folder() {
  const char* dir = std::getenv("TOVREL_BENCH_DIR");
  return std::string(dir != nullptr ? dir : "/var/tmp/tovrel-bench") + "/archive/feed/";
}

std::unique_ptr<FeedDatabase> load() {
  std::string f = feed_folder();
  auto db = FeedDatabase::from_files(f + "index.zst", f + "feed.bin", f + "feed.dict", f + "ids.msgpack", f + "tags.zst",
                                     50);
  if (!db.has_value()) {
    std::fprintf(stderr, "the benchmark archive's feed did not load (%s): %s\n", f.c_str(),
                 db.error().message().c_str());
    std::exit(1);
  }
  return std::make_unique<FeedDatabase>(std::move(db).value());
}

FeedDatabase& shared_store() {
  static std::unique_ptr<FeedDatabase> db = load();
  return *db;
}

struct Selection {
  std::int64_t seconds;
  std::size_t count;
  std::int8_t category;
};
// state.range(0) picks one.
constexpr Selection kSelections[] = {
    {kAfterEverything, 1, kNoSuchCategory},
    {kAfterEverything, 2, tovrel::feed::kAnyCategory},
    {kFeedStart, 100, tovrel::feed::kAnyCategory},
};
const char* const kSelectionNames[] = {"category_99_limit_1", "no_time_limit_2", "page_by_time_limit_100"};

void run(benchmark::State& state, FeedDatabase& db) {
  const Selection& s = kSelections[state.range(0)];
  std::size_t returned = 0;
  for (auto _ : state) {
    auto events = db.events_before(UtcDateTime{s.seconds, 0}, s.count, s.category);
    if (!events) {
      state.SkipWithError(events.error().message().c_str());
      return;
    }
    returned = events->size();
    benchmark::DoNotOptimize(events);
  }
  state.SetLabel(kSelectionNames[state.range(0)]);
  state.counters["events"] = static_cast<double>(returned);
}

void BM_FirstCall(benchmark::State& state) {
  std::unique_ptr<FeedDatabase> db;
  for (auto _ : state) {
    state.PauseTiming();
    db = load();
    state.ResumeTiming();
    const Selection& s = kSelections[state.range(0)];
    auto events = db->events_before(UtcDateTime{s.seconds, 0}, s.count, s.category);
    benchmark::DoNotOptimize(events);
  }
  state.SetLabel(kSelectionNames[state.range(0)]);
}
BENCHMARK(BM_FirstCall)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RepeatCall(benchmark::State& state) {
  FeedDatabase& db = shared_store();
  const Selection& s = kSelections[state.range(0)];
  // The call before the timed ones reads what a first call must.
  benchmark::DoNotOptimize(db.events_before(UtcDateTime{s.seconds, 0}, s.count, s.category));
  run(state, db);
}
BENCHMARK(BM_RepeatCall)->DenseRange(0, 2)->MinTime(2.0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
