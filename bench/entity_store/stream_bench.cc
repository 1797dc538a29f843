// stream_data on the complete stream world, and the same with a year of
// extra versions for every entity of the world.
#include <benchmark/benchmark.h>

#include "testing/common/temp_folder.h"
#include "testing/entity_store/entity_archive.h"
#include "tovrel_lib/src/entity_store/multi_database.h"

namespace {

constexpr std::uint32_t kStart = 1600000000;

tovrel::entity_store::MultiDatabase& world() {
  static tovrel::entity_store::MultiDatabase store = [] {
    testing_entity_store::EntityArchive archive;
    testing_entity_store::add_stream_world(archive, kStart);
    // Forty more teams with a year of daily versions each, checkpointed
    // every 50 versions as real tapes are.
    archive.set_checkpoint_every("team", 50);
    for (int team = 0; team < 40; ++team) {
      for (int day = 0; day < 365; ++day) {
        archive.put("team", "extra-team-" + std::to_string(team), kStart + static_cast<std::uint32_t>(day) * 86400,
                    {{"id", "extra-team-" + std::to_string(team)}, {"day", day}, {"nickname", "Team"}});
      }
    }
    // Removed when the program ends, after the store.
    static const testing_tools::TempFolder folder("stream-bench");
    archive.write(folder.path());
    return std::move(*tovrel::entity_store::MultiDatabase::from_folder(folder.path(), {}, 30));
  }();
  return store;
}

void BM_StreamData_SameMoment(benchmark::State& state) {
  auto& store = world();
  for (auto _ : state) benchmark::DoNotOptimize(store.stream_data(kStart + 200 * 86400));
}
BENCHMARK(BM_StreamData_SameMoment)->Unit(benchmark::kMicrosecond);

void BM_StreamData_SteppedMoments(benchmark::State& state) {
  auto& store = world();
  std::uint32_t at = kStart;
  for (auto _ : state) {
    benchmark::DoNotOptimize(store.stream_data(at));
    at = kStart + (at - kStart + 3 * 86400 + 17) % (365 * 86400);
  }
}
BENCHMARK(BM_StreamData_SteppedMoments)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
