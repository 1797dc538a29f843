// Benchmarks of the event feed store over a generated feed of one million
// events (TOVREL_FEED_BENCH_EVENTS overrides the number):
//   - loading the five files, with the heap the loaded store holds and the
//     growth of resident memory (right after loading, and after the
//     allocator has returned the loader's freed working memory);
//   - events_before at a moment inside a busy hour, count 100;
//   - events_by_tag_and_time for a team with 50,000 events.
//
// The feed: one event every 3 seconds (1,200 per hour), 40 teams with two
// teams per event (50,000 events per team), 2,000 players with two per event,
// one game per 300 events, descriptions of 40-90 bytes and a small metadata
// map; records compressed with a dictionary trained on the first 10,000.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "testing/feed/feed_writer.h"
#include "testing/common/temp_folder.h"
#include "tovrel_lib/src/feed/feed_database.h"

namespace {

using testing_tools::feed::Bytes;
using testing_tools::feed::event_key;
using testing_tools::feed::RecordFields;
using testing_tools::feed::test_uuid;
using tovrel::feed::FeedDatabase;

constexpr std::uint32_t kFirstTime = 1600000000;
constexpr std::uint32_t kSecondsBetweenEvents = 3;
constexpr std::uint16_t kTeams = 40;
constexpr std::uint16_t kPlayers = 2000;
constexpr std::uint32_t kEventsPerGame = 300;
constexpr std::size_t kDictionarySamples = 10000;

std::size_t event_total() {
  const char* text = std::getenv("TOVREL_FEED_BENCH_EVENTS");
  return text != nullptr ? std::strtoull(text, nullptr, 10) : 1'000'000;
}

testing_tools::feed::EventKey key_of(std::size_t i) {
  return event_key(12, static_cast<std::uint8_t>(2 + i / 200000), kFirstTime + static_cast<std::uint32_t>(i) * kSecondsBetweenEvents,
                   static_cast<std::uint16_t>(i));
}

RecordFields fields_of(std::size_t i) {
  static const char* const kVerbs[] = {"hits a single", "strikes out looking", "draws a walk", "flies out to center",
                                       "hits a ground out to the shortstop", "steals second base"};
  RecordFields fields;
  fields.category = static_cast<std::int8_t>(i % 4);
  fields.type = static_cast<std::int16_t>(i % 120);
  fields.day = static_cast<std::int16_t>(i / 20000);
  fields.description = "Player " + std::to_string(i % kPlayers) + " " + kVerbs[i % 6] + " in inning " +
                       std::to_string(i % 9 + 1) + ".";
  fields.players = {static_cast<std::uint16_t>(i % kPlayers), static_cast<std::uint16_t>((i * 7 + 1) % kPlayers)};
  fields.teams = {static_cast<std::uint8_t>(i % kTeams), static_cast<std::uint8_t>((i + 1) % kTeams)};
  fields.games = {static_cast<std::uint16_t>(i / kEventsPerGame)};
  // {"play": i, "under": false}
  fields.metadata = {0x82, 0xA4, 'p', 'l', 'a', 'y', 0xCE, static_cast<std::uint8_t>(i >> 24),
                     static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i),
                     0xA5, 'u', 'n', 'd', 'e', 'r', 0xC2};
  return fields;
}

Bytes bytes_of(const testing_tools::feed::EventKey& key) { return Bytes(key.begin(), key.end()); }

struct GeneratedFeed {
  testing_tools::TempFolder dir;
  testing_tools::feed::FeedFiles files;
  std::size_t events = 0;
};

GeneratedFeed& generated_feed() {
  // A static object rather than a leaked one, so that its folder is removed
  // when the program ends.
  static GeneratedFeed feed;
  static const bool written = [] {
    GeneratedFeed* out = &feed;
    out->events = event_total();
    std::vector<Bytes> samples;
    for (std::size_t i = 0; i < std::min(out->events, kDictionarySamples); ++i) {
      samples.push_back(testing_tools::feed::encode_feed_record(fields_of(i), false));
    }
    testing_tools::feed::FeedStreamWriter writer(
        out->dir.path(), testing_tools::feed::make_dictionary(samples, testing_tools::feed::DictionaryKind::Trained));
    testing_tools::feed::IdTableContents ids;
    testing_tools::feed::TagTableContents tags;
    for (std::uint16_t t = 0; t < kTeams; ++t) {
      ids.teams.push_back({test_uuid(1, t), static_cast<std::uint8_t>(t)});
      tags.teams.push_back({static_cast<std::uint8_t>(t), {}});
    }
    for (std::uint16_t p = 0; p < kPlayers; ++p) {
      ids.players.push_back({test_uuid(2, p), p});
      tags.players.push_back({p, {}});
    }
    std::size_t games = (out->events + kEventsPerGame - 1) / kEventsPerGame;
    for (std::size_t g = 0; g < games; ++g) {
      ids.games.push_back({test_uuid(3, static_cast<std::uint16_t>(g)), static_cast<std::uint16_t>(g)});
      tags.games.push_back({static_cast<std::uint16_t>(g), {}});
    }
    // No phase starts: creation times equal key instants.
    for (std::size_t i = 0; i < out->events; ++i) {
      auto key = key_of(i);
      RecordFields fields = fields_of(i);
      writer.add(key, fields);
      for (auto team : fields.teams) tags.teams[team].second.push_back(bytes_of(key));
      for (auto player : fields.players) tags.players[player].second.push_back(bytes_of(key));
      tags.games[fields.games[0]].second.push_back(bytes_of(key));
    }
    out->files = writer.finish(ids, tags);
    return true;
  }();
  (void)written;
  return feed;
}

std::size_t resident_bytes() {
  long pages_total = 0;
  long pages_resident = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  if (std::fscanf(statm, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = 0;
  std::fclose(statm);
  return static_cast<std::size_t>(pages_resident) * 4096;
}

std::unique_ptr<FeedDatabase> load(const GeneratedFeed& feed) {
  auto db = FeedDatabase::from_files(feed.files.index, feed.files.path, feed.files.dict, feed.files.id_table,
                                     feed.files.tag_table, 50);
  if (!db.has_value()) {
    std::fprintf(stderr, "feed did not load: %s\n", db.error().message().c_str());
    std::abort();
  }
  return std::make_unique<FeedDatabase>(std::move(db).value());
}

void BM_LoadFeed(benchmark::State& state) {
  GeneratedFeed& feed = generated_feed();
  double heap_mib = 0;
  double resident_mib = 0;
  double trimmed_mib = 0;
  for (auto _ : state) {
    state.PauseTiming();
    malloc_trim(0);
    std::size_t heap_before = mallinfo2().uordblks;
    std::size_t resident_before = resident_bytes();
    state.ResumeTiming();
    auto db = load(feed);
    state.PauseTiming();
    heap_mib = static_cast<double>(mallinfo2().uordblks - heap_before) / (1 << 20);
    resident_mib = static_cast<double>(resident_bytes() - resident_before) / (1 << 20);
    // What stays resident once the allocator returns the loader's freed
    // working memory (the decompressed tag table, the unsorted index lists).
    malloc_trim(0);
    trimmed_mib = static_cast<double>(resident_bytes() - resident_before) / (1 << 20);
    benchmark::DoNotOptimize(db->event_count());
    db.reset();
    state.ResumeTiming();
  }
  state.counters["events"] = static_cast<double>(feed.events);
  state.counters["heap_MiB"] = heap_mib;
  state.counters["rss_MiB"] = resident_mib;
  state.counters["rss_trimmed_MiB"] = trimmed_mib;
}
BENCHMARK(BM_LoadFeed)->Unit(benchmark::kMillisecond)->Iterations(3);

FeedDatabase& loaded() {
  static std::unique_ptr<FeedDatabase> db = load(generated_feed());
  return *db;
}

void BM_EventsBeforeBusyHour(benchmark::State& state) {
  FeedDatabase& db = loaded();
  // Half an hour into an hour in the middle of the feed.
  std::uint32_t middle = kFirstTime + static_cast<std::uint32_t>(generated_feed().events / 2) * kSecondsBetweenEvents;
  platform::time::UtcDateTime time{middle / 3600 * 3600 + 1800, 250'000'000};
  std::size_t returned = 0;
  for (auto _ : state) {
    auto events = db.events_before(time, 100, tovrel::feed::kAnyCategory);
    returned = events->size();
    benchmark::DoNotOptimize(events);
  }
  state.counters["events"] = static_cast<double>(returned);
}
BENCHMARK(BM_EventsBeforeBusyHour)->Unit(benchmark::kMicrosecond);

// state.range(0): 1 for a moment after every event (the first 100 entries of
// the list qualify), 0 for a moment before the team's first event (the whole
// list of 50,000 is walked and nothing qualifies).
void BM_EventsByTeam(benchmark::State& state) {
  FeedDatabase& db = loaded();
  std::uint32_t last = kFirstTime + static_cast<std::uint32_t>(generated_feed().events) * kSecondsBetweenEvents;
  platform::time::UtcDateTime time{state.range(0) != 0 ? last : kFirstTime - 1, 0};
  platform::Uuid team = platform::Uuid::from_bytes(test_uuid(1, 7));
  std::size_t returned = 0;
  for (auto _ : state) {
    auto events = db.events_by_tag_and_time(time, team, tovrel::feed::TagKind::Team, 100, tovrel::feed::kAnyCategory);
    returned = events->size();
    benchmark::DoNotOptimize(events);
  }
  state.counters["events"] = static_cast<double>(returned);
}
BENCHMARK(BM_EventsByTeam)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// Reads of keys spread over the whole feed, so that the cache of 50 events
// practically never holds them.
void BM_ReadEventUncached(benchmark::State& state) {
  FeedDatabase& db = loaded();
  std::size_t n = generated_feed().events;
  std::size_t i = 0;
  for (auto _ : state) {
    auto key = key_of((i * 7919) % n);
    ++i;
    auto event = db.read_event(key);
    benchmark::DoNotOptimize(event);
  }
}
BENCHMARK(BM_ReadEventUncached)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
