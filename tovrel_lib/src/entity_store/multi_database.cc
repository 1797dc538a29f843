/*
 * Serves the store's reads. Each single-type read finds the type's LockedDatabase without a lock
 * and runs exactly one TapeDatabase operation under that type's mutex through with_database(). It
 * collects the versions that operation displaced and converts the read records to values or shared
 * versions only after unlocking. try_ready_entities() follows the same pattern but only tries the
 * lock. all_ids() and walk_all_ids() read the id map with no lock at all. The two date queries
 * consult the dates index; games_by_date_and_time() reads each game's document under the
 * "game_updates" lock.
 */
#include "tovrel_lib/src/entity_store/multi_database.h"

namespace tovrel::entity_store {

template <typename Operation>
auto MultiDatabase::with_database(const std::string& type, Operation&& operation) const
    -> decltype(operation(std::declval<TapeDatabase&>())) {
  auto found = tapes_.find(type);
  // An unknown type fails before any lock is taken.
  if (found == tapes_.end()) return platform::Unexpected(TovrelError::entity_type_not_found());
  // Declared before the lock, so destroyed after it is released: the cached
  // versions the operation displaced are dropped outside the lock.
  std::vector<SharedVersion> displaced;
  std::lock_guard<std::mutex> lock(found->second->mutex);
  auto result = operation(found->second->db);
  // This runs whether the operation succeeded or failed, so each call empties the tape's list of
  // displaced versions.
  found->second->db.take_displaced(displaced);
  return result;
}

// The single-type reads hold the type's lock while the TapeDatabase reads and
// copy cached versions, which never change, after releasing it (to_records).

Result<EntityVersion> MultiDatabase::get_entity(const std::string& type, const std::string& id,
                                                 std::uint32_t at) const {
  ReadRecord read = TRY(with_database(type, [&](TapeDatabase& db) { return db.read_entity(id, at); }));
  return to_record(std::move(read));
}

// Unlike get_entity(), this converts to a shared version, so a cached document is not copied.
Result<SharedVersion> MultiDatabase::read_entity(const std::string& type, const std::string& id,
                                                 std::uint32_t at) const {
  ReadRecord read = TRY(with_database(type, [&](TapeDatabase& db) { return db.read_entity(id, at); }));
  return to_shared(std::move(read));
}

Result<std::vector<EntityVersion>> MultiDatabase::get_entities(const std::string& type, std::vector<std::string> ids,
                                                                std::uint32_t at) const {
  std::vector<ReadRecord> read = TRY(with_database(type, [&](TapeDatabase& db) { return db.read_entities(ids, at); }));
  return to_records(std::move(read));
}

Result<std::vector<EntityVersion>> MultiDatabase::all_entities(const std::string& type, std::uint32_t at) const {
  std::vector<ReadRecord> read = TRY(with_database(type, [&](TapeDatabase& db) { return db.read_all_entities(at); }));
  return to_records(std::move(read));
}

std::optional<Result<std::vector<SharedVersion>>> MultiDatabase::try_ready_entities(
    const std::string& type, const std::vector<std::string>& ids, std::uint32_t at) const {
  using Answer = std::optional<Result<std::vector<SharedVersion>>>;
  auto found = tapes_.find(type);
  if (found == tapes_.end()) return Answer(platform::Unexpected(TovrelError::entity_type_not_found()));
  std::vector<ReadRecord> read;
  // A version found behind the entity cache goes into it and may displace
  // another, which is dropped after the lock, as in with_database().
  std::vector<SharedVersion> displaced;
  {
    // When another thread holds the lock, the call answers nullopt at once instead of waiting.
    std::unique_lock<std::mutex> lock(found->second->mutex, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    // The guard is declared after the lock, so it is destroyed first. take_displaced therefore
    // runs while the lock is still held, on every exit from the block, including the early
    // returns.
    struct TakeDisplaced {
      TapeDatabase& db;
      std::vector<SharedVersion>& out;
      ~TakeDisplaced() { db.take_displaced(out); }
    } take_displaced{found->second->db, displaced};
    read.reserve(ids.size());
    for (const std::string& id : ids) {
      auto ready = found->second->db.ready_entity(id, at);
      // The first failing id ends the whole call with its error, and the records read so far are
      // dropped.
      if (!ready) return Answer(platform::Unexpected(std::move(ready).error()));
      // A single id that is not ready makes the whole answer nullopt, even when the earlier ids
      // were ready.
      if (!*ready) return std::nullopt;
      read.push_back(std::move(**ready));
    }
  }
  std::vector<SharedVersion> versions;
  versions.reserve(read.size());
  // The conversion happens after the block has released the lock.
  for (ReadRecord& record : read) versions.push_back(to_shared(std::move(record)));
  return Answer(std::move(versions));
}

Result<std::vector<std::string>> MultiDatabase::all_ids(const std::string& type) const {
  // The id map never changes after loading: it is listed without the lock.
  auto found = tapes_.find(type);
  if (found == tapes_.end()) return platform::Unexpected(TovrelError::entity_type_not_found());
  const EntityMap& entities = found->second->db.entities();
  std::vector<std::string> ids;
  ids.reserve(entities.size());
  // Ids come out in the unordered map's iteration order.
  for (const auto& entry : entities) ids.push_back(entry.first);
  return ids;
}

Result<IdWalk> MultiDatabase::walk_all_ids(const std::string& type) const {
  auto found = tapes_.find(type);
  if (found == tapes_.end()) return platform::Unexpected(TovrelError::entity_type_not_found());
  return IdWalk(found->second->db.id_listing());
}

Result<std::vector<SharedVersion>> MultiDatabase::fetch_page(const std::string& type, InternalPaging& paging,
                                                              std::size_t count, const StopCheck& stop) const {
  std::vector<SharedVersion> read;
  Result<void> status = with_database(type, [&](TapeDatabase& db) { return db.read_page(paging, count, read, stop); });
  // The stop is checked after the lock is released. A stopped fetch drops both the status and the
  // read versions and never reaches finish_page.
  if (stop.stopped()) return std::vector<SharedVersion>{};
  return TapeDatabase::finish_page(paging, count, read, std::move(status));
}

Result<std::vector<GameRow>> MultiDatabase::games_by_date_and_time(const GameDate& date, std::uint32_t at) const {
  return with_database("game_updates", [&](TapeDatabase& db) -> Result<std::vector<GameRow>> {
    std::vector<GameRow> rows;
    auto found = dates_.find(date);
    // A date missing from the index yields an empty list, not an error.
    if (found == dates_.end()) return rows;
    rows.reserve(found->second.size());
    for (const GameEntry& entry : found->second) {
      // TRY returns the error out of the lambda, so one unreadable game fails the whole date.
      SharedVersion game = to_shared(TRY(db.read_entity(entry.game_id, at)));
      rows.push_back(GameRow{entry.game_id, entry.start, entry.end, game.shared_data(), {}});
    }
    return rows;
  });
}

std::vector<GameRow> MultiDatabase::games_with_date(const platform::time::UtcDateTime& after) const {
  std::vector<GameRow> rows;
  rows.reserve(dates_.size());
  // A default-constructed time stands for an absent start.
  const platform::time::UtcDateTime epoch{};
  for (const auto& [date, entries] : dates_) {
    // The rows of one date share one document of it.
    SharedJson date_json;
    for (const GameEntry& entry : entries) {
      // The comparison is strict, so a start equal to `after` is skipped. With `after` at the
      // epoch, every game lacking a start is skipped too.
      if (entry.start.value_or(epoch) <= after) continue;
      // The date's JSON is built only once one of its games qualifies, so a date with no matching
      // game builds none.
      if (!date_json) date_json = std::make_shared<const platform::json::Json>(date.to_json());
      rows.push_back(GameRow{entry.game_id, entry.start, entry.end, date_json, {}});
    }
  }
  return rows;
}

}  // namespace tovrel::entity_store
