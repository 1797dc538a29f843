// FeedDatabase: the archived event feed, loaded from its five files.
//
//   index      Zstandard stream of 10-byte index records (feed_index.h)
//   path       the feed data file: stored records back to back, each one
//              Zstandard frame made with the dictionary (feed_record.h)
//   dict       the Zstandard dictionary of the stored records
//   id_table   UUIDs of teams, players and games, and phase starts (id_table.h)
//   tag_table  per team, player and game lists of EventKeys (tag_table.h)
//
// Indexes and tables live in memory; stored records stay on disk and are read
// one at a time by byte range. Nothing changes after loading except the event
// cache and the facts learnt from successful reads (event_facts.h), so every
// operation needs exclusive access (the caller's lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/io/file.h"
#include "platform/lru/lru_cache.h"
#include "platform/time/datetime.h"
#include "platform/uuid/uuid.h"
#include "platform/zstd/zstd.h"
#include "tovrel_lib/src/err.h"
#include "tovrel_lib/src/feed/event.h"
#include "tovrel_lib/src/feed/event_facts.h"
#include "tovrel_lib/src/feed/event_key.h"
#include "tovrel_lib/src/feed/feed_index.h"
#include "tovrel_lib/src/feed/id_table.h"
#include "tovrel_lib/src/feed/indexed_tag_table.h"
#include "tovrel_lib/src/stop_check.h"

namespace tovrel::feed {

// Which id table and tag lists a tag selection uses.
enum class TagKind : std::uint8_t { Team = 0, Player = 1, Game = 2 };

// The category filter that keeps every event.
inline constexpr std::int8_t kAnyCategory = -3;

class FeedDatabase {
 public:
  // Loads, in this order: id table, tag table, feed index, dictionary, data
  // file; the first failure (IOError or MsgPackError) ends the load.
  static Result<FeedDatabase> from_files(std::string index, std::string path, std::string dict, std::string id_table,
                                         std::string tag_table, std::size_t cache_size);

  FeedDatabase(FeedDatabase&&) noexcept = default;
  FeedDatabase& operator=(FeedDatabase&&) noexcept = default;

  // The event of one key: from the event cache, else decoded from its stored
  // record and then cached. A key the key index does not hold (also one that
  // is not 8 bytes long) is EntityNotFound.
  Result<FeedEvent> read_event(std::span<const std::uint8_t> key);

  // The three selections are told, through `stop`, the JSON size of each
  // event they keep (negative for one let go) and asked at every event they
  // read (and, where a pass only looks at the index, every few hundred
  // entries); when it says stop, they return at once with an incomplete
  // list.

  // The first `count` events of a season's phase in ascending key order.
  Result<std::vector<FeedEvent>> events_by_phase(std::int8_t season, std::uint8_t phase, std::size_t count,
                                                 const StopCheck& stop = {});
  // Up to `count` newest events at or before `time`, newest first, searching
  // the time index in widening passes (hour, day, month, year, 256 years,
  // everything) until the passes together have gathered `count` matches.
  Result<std::vector<FeedEvent>> events_before(const platform::time::UtcDateTime& time, std::size_t count,
                                               std::int8_t category, const StopCheck& stop = {});
  // Events of a team, player or game: the first `count` entries of its stored
  // list at or before `time`, newest first, then the category filter.
  // A UUID the id table does not hold is EntityNotFound.
  Result<std::vector<FeedEvent>> events_by_tag_and_time(const platform::time::UtcDateTime& time,
                                                        const platform::Uuid& tag, TagKind kind, std::size_t count,
                                                        std::int8_t category, const StopCheck& stop = {});

  std::size_t event_count() const { return indexes_.keys.size(); }

 private:
  FeedDatabase() = default;

  // What a read does with the event cache: a read of an event that was
  // asked for puts it there; a pass that reads every event it meets only
  // looks there, as its thousands of reads would each copy an event into the
  // cache and push out one that was asked for.
  enum class CacheUse : std::uint8_t { kKeep, kLookOnly };
  // read_event for a key at a known place of the key index.
  Result<FeedEvent> read_event_at(std::span<const std::uint8_t> key, std::size_t position,
                                  CacheUse use = CacheUse::kKeep);
  Result<FeedEvent> decode_event(std::span<const std::uint8_t> key, const ByteRange& range);
  platform::Expected<void, platform::IoError> read_stored_record(const ByteRange& range);
  platform::time::UtcDateTime creation_time(std::span<const std::uint8_t> key) const;

  FeedIndexes indexes_;
  IdTable ids_;
  // Read through indexes_.keys, which therefore never changes after loading.
  IndexedTagTable tags_;
  platform::ReadOnlyFile data_file_;
  std::shared_ptr<const platform::zstd::Dictionary> dictionary_;
  // Created by the first read that needs it, then reused.
  std::unique_ptr<platform::zstd::RecordDecompressor> decompressor_;
  // Keyed by the 8 key bytes packed into one integer.
  std::unique_ptr<platform::LruCache<std::uint64_t, FeedEvent>> cache_;
  // By key index place: the category of every event read without error.
  EventFacts facts_;
  // Reused between reads: one stored record and its decompressed bytes.
  std::vector<std::uint8_t> stored_;
  std::vector<std::uint8_t> record_bytes_;
};

}  // namespace tovrel::feed
