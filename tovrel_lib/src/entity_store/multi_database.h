// MultiDatabase: the entity store as the rest of the system sees it — one
// TapeDatabase per entity type, each behind its own mutex, plus the games-by-date
// index.
//
// Both maps are filled once by the loader and never changed afterwards, so
// they are read without a lock. Every operation locks at most one type's
// mutex at a time and holds it only for the one TapeDatabase operation (cached
// versions, which never change, are handed out shared, or copied after it is
// released for callers that want values, and cached versions the operation
// displaced are destroyed after it is released); the
// composite documents (playoffs, stream) call the single-type operations one
// after the other. Entity types are matched exactly (byte for byte, with
// case); callers lower-case request input themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/json/json.h"
#include "platform/time/datetime.h"
#include "tovrel_lib/src/entity_store/dates_index.h"
#include "tovrel_lib/src/entity_store/game_date.h"
#include "tovrel_lib/src/entity_store/tape_database.h"
#include "tovrel_lib/src/err.h"
#include "tovrel_lib/src/paging.h"
#include "tovrel_lib/src/records.h"

namespace tovrel::entity_store {

// Tape name -> path of its Zstandard dictionary file.
using DictionaryPaths = std::unordered_map<std::string, std::string>;

class MultiDatabase {
 public:
  struct LockedDatabase {
    explicit LockedDatabase(TapeDatabase database) : db(std::move(database)) {}
    std::mutex mutex;
    TapeDatabase db;
  };
  using TapesMap = std::unordered_map<std::string, std::unique_ptr<LockedDatabase>>;

  MultiDatabase() = default;
  MultiDatabase(TapesMap tapes, DatesIndex dates)
      : tapes_(std::move(tapes)), dates_(std::move(dates)), season_dates_(group_dates_by_season(dates_)) {}

  // Loads the tapes directory: pairs header and data files, attaches each
  // tape's dictionary, reads every header and the games-by-date index.
  // `dictionaries` is consumed; entries matching no tape are ignored.
  // Each tape's entity cache holds `cache_capacity` versions; with
  // `kept_bytes`, the tapes keep rebuilt versions behind their caches within
  // that many bytes together (kept_versions.h).
  static Result<MultiDatabase> from_folder(const std::string& directory, DictionaryPaths dictionaries,
                                           std::size_t cache_capacity, std::size_t kept_bytes = 0);

  Result<EntityVersion> get_entity(const std::string& type, const std::string& id, std::uint32_t at) const;
  // The same version, shared with the type's cache when it is a cached one
  // (for callers that only read it: no document is copied).
  Result<SharedVersion> read_entity(const std::string& type, const std::string& id, std::uint32_t at) const;
  Result<std::vector<EntityVersion>> get_entities(const std::string& type, std::vector<std::string> ids,
                                                   std::uint32_t at) const;
  Result<std::vector<EntityVersion>> all_entities(const std::string& type, std::uint32_t at) const;
  Result<std::vector<std::string>> all_ids(const std::string& type) const;
  // A walk over the same ids, in the same order, sharing the type's listing.
  Result<IdWalk> walk_all_ids(const std::string& type) const;
  // get_entities() for a caller that must neither wait for the type's lock
  // nor rebuild: the lock is only tried, and the ids are read in order while
  // each is ready (TapeDatabase::ready_entity). nullopt when the lock was taken
  // or a version would need rebuilding; otherwise the entities, or the error
  // of the first id that fails (the type unknown, an id the tape lacks).
  // The versions are shared with the cache, as read_entity() hands them out.
  std::optional<Result<std::vector<SharedVersion>>> try_ready_entities(const std::string& type,
                                                                       const std::vector<std::string>& ids,
                                                                       std::uint32_t at) const;
  // TapeDatabase::fetch_page under the type's lock; a stopped fetch leaves the
  // walk as it was and returns an empty page.
  Result<std::vector<SharedVersion>> fetch_page(const std::string& type, InternalPaging& paging, std::size_t count,
                                                 const StopCheck& stop = {}) const;

  // The games of one date, each with its document at `at` (shared with the
  // cache when cached), in the order of the date's list; a date the index
  // lacks has no games. Needs the "game_updates" tape, whose lock is held for
  // the whole call.
  Result<std::vector<GameRow>> games_by_date_and_time(const GameDate& date, std::uint32_t at) const;

  // Every indexed game whose start lies strictly after `after` (an absent
  // start counts as 1970-01-01T00:00:00Z), with its date's JSON form as data.
  // Unsorted: follows the index's iteration order. Never fails.
  std::vector<GameRow> games_with_date(const platform::time::UtcDateTime& after) const;

  // The playoffs document of one playoffs entity at `at` (see playoffs.cc).
  // Archive data of the wrong shape is an InternalFailure.
  Outcome<platform::json::Json> playoffs(const std::string& id, std::optional<std::int64_t> round,
                                         std::uint32_t at) const;

  // The live-stream document at `at` (see stream_document.cc).
  Outcome<platform::json::Json> stream_data(std::uint32_t at) const;

  const DatesIndex& dates() const { return dates_; }
  const SeasonDates& season_dates() const { return season_dates_; }
  const TapesMap& tapes() const { return tapes_; }

 private:
  // Runs `operation` on the type's TapeDatabase under its lock.
  template <typename Operation>
  auto with_database(const std::string& type, Operation&& operation) const
      -> decltype(operation(std::declval<TapeDatabase&>()));

  TapesMap tapes_;
  DatesIndex dates_;
  SeasonDates season_dates_;
};

// The nil UUID under which the singleton entities are stored.
inline constexpr const char* kNilUuid = "00000000-0000-0000-0000-000000000000";

}  // namespace tovrel::entity_store
