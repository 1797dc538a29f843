// Rebuilding deep versions of the site files of the large benchmark archive
// written by `make bench-http` ($TOVREL_BENCH_DIR, default
// /var/tmp/tovrel-bench; four files of 500 versions each). Each version is
// timed on a freshly loaded store (one iteration: the first request of a
// process for that file) and on repeat calls of the same version, which the
// store answers from the versions asked for recently; 398 is the farthest a
// version of the second half lies from a kept one (15 deltas). A sweep over
// more versions than the recent ones hold times the rebuilds from the kept
// versions along the chain.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "tovrel_lib/src/site/manager.h"

namespace {

using tovrel::site::ResourceManager;

std::unique_ptr<ResourceManager> load() {
  const char* dir = std::getenv("TOVREL_BENCH_DIR");
  std::string folder = std::string(dir != nullptr ? dir : "/var/tmp/tovrel-bench") + "/archive/site";
  auto store = ResourceManager::from_folder(folder);
  if (!store) {
    std::fprintf(stderr, "the benchmark archive's site files did not load (%s): %s\n", folder.c_str(),
                 store.error().message().c_str());
    std::exit(1);
  }
  return std::make_unique<ResourceManager>(std::move(store).value());
}

void rebuild(benchmark::State& state, const ResourceManager& store, std::uint16_t version) {
  auto bytes = store.get_resource("mainjs", version);
  if (!bytes) {
    state.SkipWithError(bytes.error().describe().c_str());
    return;
  }
  benchmark::DoNotOptimize(bytes->data());
  state.counters["bytes"] = static_cast<double>(bytes->size());
}

void BM_ArchiveFirstRebuild(benchmark::State& state) {
  std::unique_ptr<ResourceManager> store;
  for (auto _ : state) {
    state.PauseTiming();
    store = load();
    state.ResumeTiming();
    rebuild(state, *store, static_cast<std::uint16_t>(state.range(0)));
  }
}
BENCHMARK(BM_ArchiveFirstRebuild)->Arg(400)->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_ArchiveRepeatRebuild(benchmark::State& state) {
  static std::unique_ptr<ResourceManager> store = load();
  auto version = static_cast<std::uint16_t>(state.range(0));
  rebuild(state, *store, version);
  for (auto _ : state) rebuild(state, *store, version);
}
BENCHMARK(BM_ArchiveRepeatRebuild)->Arg(100)->Arg(250)->Arg(398)->Arg(400)->Arg(499)->Unit(benchmark::kMicrosecond);

// Versions 384 to 499 in turn: a version comes round again only
// after 115 others, long after the recent ones let it go, and lies on
// average about 7 deltas after a kept version.
void BM_ArchiveSweepRebuild(benchmark::State& state) {
  static std::unique_ptr<ResourceManager> store = load();
  constexpr std::uint16_t kFirst = 384;
  constexpr std::uint16_t kLast = 499;
  for (std::uint16_t version = kFirst; version <= kLast; ++version) rebuild(state, *store, version);
  std::uint16_t version = kFirst;
  for (auto _ : state) {
    rebuild(state, *store, version);
    version = version == kLast ? kFirst : static_cast<std::uint16_t>(version + 1);
  }
}
BENCHMARK(BM_ArchiveSweepRebuild)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
