// The feed selections that read most, on large benchmark archives written by
// `make bench-http` (tovrel_demo_archive --large), each feed holding
// 1,000,000 events. The archives are named by TOVREL_FEED_BENCH_DIRS, folders
// separated by ':' (default: $TOVREL_BENCH_DIR, else /var/tmp/tovrel-bench), so
// that the feed's layouts (targets.env's FEED_LAYOUT: key-order, or
// concurrent-games, whose stored, time and key orders all differ) run side by
// side. Each selection is timed on a freshly loaded store (the first call of
// a process, one iteration) and on repeat calls:
//   - a category that no event has, at FEED_START (the middle of the feed) and
//     at a moment after every event: every pass down to the whole index meets
//     every event before the moment;
//   - the two newest events at a moment after every event (as with no time);
//   - a page of 100 by time at FEED_START.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/time/datetime.h"
#include "tovrel_lib/src/feed/feed_database.h"

namespace {

using platform::time::UtcDateTime;
using tovrel::feed::FeedDatabase;

// Past every archive's last event; their events lie in 2020 and 2021.
constexpr std::int64_t kAfterEverything = 1767225600;  // 2026-01-01T00:00:00Z
constexpr std::int8_t kNoSuchCategory = 99;

struct Archive {
  std::string feed_folder;
  std::string layout;
  std::int64_t middle = 0;  // FEED_START, in Unix seconds
};

[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stderr, "feed_archive_bench: %s\n", why.c_str());
  std::exit(1);
}

Archive read_archive(const std::string& folder) {
  std::ifstream targets(folder + "/archive/targets.env");
  if (!targets) give_up("no benchmark archive at " + folder + " (make bench-http writes one)");
  std::map<std::string, std::string> values;
  for (std::string line; std::getline(targets, line);) {
    auto equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  auto start = platform::time::parse_rfc3339(values["FEED_START"]);
  if (!start) give_up(folder + "/archive/targets.env names no FEED_START");
  std::string layout = values.count("FEED_LAYOUT") != 0 ? values["FEED_LAYOUT"] : "key-order";
  return Archive{folder + "/archive/feed/", layout, start->seconds};
}

std::vector<Archive> archives() {
  const char* listed = std::getenv("TOVREL_FEED_BENCH_DIRS");
  const char* single = std::getenv("TOVREL_BENCH_DIR");
  std::string folders = listed != nullptr ? listed : single != nullptr ? single : "/var/tmp/tovrel-bench";
  std::vector<Archive> found;
  std::size_t from = 0;
  while (from <= folders.size()) {
    std::size_t colon = folders.find(':', from);
    if (colon == std::string::npos) colon = folders.size();
    if (colon > from) found.push_back(read_archive(folders.substr(from, colon - from)));
    from = colon + 1;
  }
  return found;
}

std::unique_ptr<FeedDatabase> load(const Archive& archive) {
  const std::string& f = archive.feed_folder;
  auto db = FeedDatabase::from_files(f + "index.zst", f + "feed.bin", f + "feed.dict", f + "ids.msgpack", f + "tags.zst",
                                     50);
  if (!db.has_value()) give_up("the feed at " + f + " did not load: " + db.error().message());
  return std::make_unique<FeedDatabase>(std::move(db).value());
}

struct Selection {
  const char* name;
  bool at_middle;  // else after everything
  std::size_t count;
  std::int8_t category;
};
constexpr Selection kSelections[] = {
    {"category_99_limit_1_middle", true, 1, kNoSuchCategory},
    {"category_99_limit_1_after_all", false, 1, kNoSuchCategory},
    {"no_time_limit_2", false, 2, tovrel::feed::kAnyCategory},
    {"page_by_time_limit_100", true, 100, tovrel::feed::kAnyCategory},
};

auto select(FeedDatabase& db, const Archive& archive, const Selection& s) {
  return db.events_before(UtcDateTime{s.at_middle ? archive.middle : kAfterEverything, 0}, s.count, s.category);
}

void first_call(benchmark::State& state, const Archive& archive, const Selection& s) {
  std::unique_ptr<FeedDatabase> db;
  for (auto _ : state) {
    state.PauseTiming();
    db.reset();
    db = load(archive);
    state.ResumeTiming();
    benchmark::DoNotOptimize(select(*db, archive, s));
  }
}

void repeat_call(benchmark::State& state, FeedDatabase& db, const Archive& archive, const Selection& s) {
  // The call before the timed ones reads what a first call must.
  benchmark::DoNotOptimize(select(db, archive, s));
  std::size_t returned = 0;
  for (auto _ : state) {
    auto events = select(db, archive, s);
    if (!events) {
      state.SkipWithError(events.error().message().c_str());
      return;
    }
    returned = events->size();
    benchmark::DoNotOptimize(events);
  }
  state.counters["events"] = static_cast<double>(returned);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // One store per archive for the repeat calls, loaded when first asked for.
  static std::vector<Archive> found = archives();
  static std::vector<std::unique_ptr<FeedDatabase>> stores(found.size());
  for (std::size_t a = 0; a < found.size(); ++a) {
    for (const Selection& s : kSelections) {
      const std::string suffix = "/" + found[a].layout + "/" + s.name;
      benchmark::RegisterBenchmark(("FirstCall" + suffix).c_str(),
                                   [a, &s](benchmark::State& state) { first_call(state, found[a], s); })
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("RepeatCall" + suffix).c_str(),
                                   [a, &s](benchmark::State& state) {
                                     if (!stores[a]) stores[a] = load(found[a]);
                                     repeat_call(state, *stores[a], found[a], s);
                                   })
          ->MinTime(1.0)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
