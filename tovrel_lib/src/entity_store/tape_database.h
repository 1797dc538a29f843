// TapeDatabase: the loaded tape of one entity type, rebuilding entity documents
// on demand.
//
// A version of an entity is rebuilt by starting from its base document and
// applying, in order, the decoded patch records of the rows in force at the
// time asked for (EntityData::rows_in_force()). When the tape has
// checkpoints (every c-th row holds a whole document), reconstruction starts
// at the last checkpoint row among them. Rebuilt versions (all but each
// entity's first) are kept in an LRU cache keyed by (entity id, version
// index), where the version index is the position of the last row in force:
// it decides every row the version applies, so one key stands for one
// document even on a tape whose rows are out of time order. A cached version
// is immutable and shared (SharedVersion): a cache hit hands out the same
// record, so the caller's lock need only cover the look-up; a caller that
// only writes it out needs no copy at all, and one that wants a copy makes
// it after the lock is released (see read_page()). Versions rebuilt the
// quick way are also kept, by bytes, behind that cache (kept_versions.h),
// under the same key, when the store gives a budget for them: a miss in the
// cache that finds its version there takes it without a rebuild.
//
// Each record is read with one positioned read of exactly its range into a
// reused buffer and decompressed with one reused decompression context (and
// the tape's dictionary, when it has one).
//
// A version that goes into the cache is first rebuilt the quick way: its
// records applied one by one to a json::Tree as they are decoded
// (tree_records.h). Records of other kinds, and every failure, send the
// rebuild the full way (DecodedRecords and apply_patch over Json), which gives
// the version or the error; both ways give the same document.
//
// Failures: an id the tape lacks is EntityNotFound; a range that cannot be
// read (also one running past the end of the data file, "failed to fill
// whole buffer") or a record that does not decompress is IOError; a row whose
// end lies before its start, like a record that ends inside an operation, is
// InvalidPatchData; a record that does not decode gives the errors of
// decode_patch_record; an operation that does not apply is JSONPatchError.
// A failure stores nothing in the cache and leaves the TapeDatabase usable.
//
// Not thread-safe: the caller holds a lock around every call. Cached versions
// that a read displaces are kept aside instead of being destroyed in the
// read, so that the caller can take them (take_displaced()) and drop them
// after releasing its lock; the id map may be read without the lock, since
// it never changes after loading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/io/file.h"
#include "platform/lru/lru_cache.h"
#include "platform/zstd/zstd.h"
#include "tovrel_lib/src/entity_store/entity_data.h"
#include "tovrel_lib/src/entity_store/kept_versions.h"
#include "tovrel_lib/src/entity_store/patch_record.h"
#include "tovrel_lib/src/err.h"
#include "tovrel_lib/src/paging.h"
#include "tovrel_lib/src/records.h"
#include "tovrel_lib/src/stop_check.h"

namespace tovrel::entity_store {

// A version read while the TapeDatabase's lock is held: a cached one, shared, or
// one built for this read alone and owned outright.
using ReadRecord = std::variant<SharedVersion, EntityVersion>;

// The record itself: a copy of a shared version, an owned one moved out. Safe
// without the TapeDatabase's lock, since shared versions never change.
EntityVersion to_record(ReadRecord read);
// to_record() of each.
std::vector<EntityVersion> to_records(std::vector<ReadRecord> read);
// The record as a shared version: a cached one as it is, an owned one moved
// into one. Neither copies a document.
SharedVersion to_shared(ReadRecord read);

// One decoded row: its time and its patch.
struct TimedPatch {
  std::uint32_t time = 0;
  Patch patch;
};

class TapeDatabase {
 public:
  // Builds a TapeDatabase from parts already opened and read (the store loader's
  // way in). Fails only when no decompression context can be created (IOError).
  // Rebuilt versions are kept behind the entity cache (kept_versions.h) under
  // `kept_budget`, if any, unless the entity cache's capacity is 0: that
  // capacity asks for every version to be rebuilt.
  static Result<TapeDatabase> create(platform::ReadOnlyFile data_file, EntityMap entities,
                                     std::shared_ptr<const platform::zstd::Dictionary> dictionary,
                                     std::size_t cache_capacity,
                                     std::shared_ptr<KeptVersionsBudget> kept_budget = nullptr);

  // Opens a tape from its header and data file paths.
  static Result<TapeDatabase> open(const std::string& header_path, const std::string& data_path,
                                   std::shared_ptr<const platform::zstd::Dictionary> dictionary,
                                   std::size_t cache_capacity,
                                   std::shared_ptr<KeptVersionsBudget> kept_budget = nullptr);

  TapeDatabase(TapeDatabase&&) noexcept;
  TapeDatabase& operator=(TapeDatabase&&) noexcept;
  ~TapeDatabase();

  const EntityMap& entities() const { return entities_; }
  // Every id of the tape, in the order of entities(), made once when the
  // tape is opened: walks over the whole type share it.
  const std::shared_ptr<const IdWalk::Listing>& id_listing() const { return id_listing_; }

  // Moves the cached versions displaced since the last call into `out`, for
  // the caller to destroy once its lock is released. A caller that never
  // takes them loses nothing: a few are kept, the rest destroyed in place.
  void take_displaced(std::vector<SharedVersion>& out);

  // Decodes the rows of `id` in force at `at` (those with time <= at where
  // the rows are in time order), from the last checkpoint row among them on
  // when from_checkpoint is true, else from the first row.
  Result<std::vector<TimedPatch>> get_entity_data(const std::string& id, std::uint32_t at, bool from_checkpoint);

  // The entity's version at `at`: base with validFrom 1970-01-01T00:00:00Z
  // before its first row.
  Result<EntityVersion> get_entity(const std::string& id, std::uint32_t at);
  // The same version, shared with the cache when it is a cached one.
  Result<ReadRecord> read_entity(const std::string& id, std::uint32_t at);
  // The same version when it needs no record read: a cached version, or the
  // base document of a moment before the entity's first row; nullopt when
  // it would have to be rebuilt. An unknown id is EntityNotFound.
  Result<std::optional<ReadRecord>> ready_entity(const std::string& id, std::uint32_t at);

  // Every version with after < time <= before: one for each row in force at
  // `before` whose time is later than `after`, in row order (oldest first
  // where the rows are in time order). The cache is neither read nor written. `stop` is told the JSON size of each version
  // kept; when it says stop, the versions built so far are returned.
  Result<std::vector<EntityVersion>> get_entity_versions(const std::string& id, std::uint32_t before,
                                                          std::uint32_t after, const StopCheck& stop = {});
  // The same versions, or the same error, as shareable versions: built the
  // quick way (tree_records.h) where every record allows it.
  Result<std::vector<SharedVersion>> read_entity_versions(const std::string& id, std::uint32_t before,
                                                          std::uint32_t after, const StopCheck& stop = {});

  // get_entity for each id in order; the first failure fails the whole call.
  Result<std::vector<EntityVersion>> get_entities(const std::vector<std::string>& ids, std::uint32_t at);
  Result<std::vector<ReadRecord>> read_entities(const std::vector<std::string>& ids, std::uint32_t at);

  // get_entity for every entity of the tape, in the id map's order.
  Result<std::vector<EntityVersion>> all_entities(std::uint32_t at);
  Result<std::vector<ReadRecord>> read_all_entities(std::uint32_t at);

  // The next at most `count` records of a paged query; advances `paging`.
  // On failure the id being read is dropped, and `pending` and the ids not
  // yet visited stay for the next call. `stop` is told the JSON size of the
  // pending records the page will take and of each record read; when it says
  // stop, `paging` is left as it was before the call and the page is empty.
  Result<std::vector<SharedVersion>> fetch_page(InternalPaging& paging, std::size_t count,
                                                 const StopCheck& stop = {});

  // fetch_page() in two steps, for callers that lock the TapeDatabase only while
  // it reads. read_page() visits ids until `pending` and `read` together hold
  // `count` records or the ids run out: versions listings go to `pending` as
  // before, entity versions to `read` (shared with the cache when cached;
  // no document is copied on the way out). finish_page(), which needs no
  // lock, then puts `read` after `pending` and, when the read
  // succeeded, takes the page from the front; after a failed read the
  // records read before the failure stay pending and the failure is the
  // result, as with fetch_page().
  Result<void> read_page(InternalPaging& paging, std::size_t count, std::vector<SharedVersion>& read,
                         const StopCheck& stop = {});
  static Result<std::vector<SharedVersion>> finish_page(InternalPaging& paging, std::size_t count,
                                                         std::vector<SharedVersion>& read, Result<void> read_status);

 private:
  struct State;
  explicit TapeDatabase(std::unique_ptr<State> state, EntityMap entities);

  Result<const EntityData*> find(const std::string& id) const;
  // The version under `key` when it needs no rebuild: from the entity cache,
  // or kept behind it (then stored in the entity cache as after a rebuild).
  std::optional<SharedVersion> cached_version(const VersionKey& key);
  // The version that `wanted`, the rows read_entity() reads, make, rebuilt
  // the quick way (tree_records.h); nullopt to rebuild it the full way.
  std::optional<SharedVersion> rebuild_as_tree(const EntityData& entity, const std::string& id,
                                               std::span<const PatchRow> wanted);
  // Applies row `i` of `rows`, from the stretch read_span() read, to `tree`
  // the quick way (the first row onto the base document unless it is a
  // whole document); false to give up.
  bool apply_row_to_tree(const EntityData& entity, std::span<const PatchRow> rows, std::size_t i,
                         platform::json::Tree& tree);
  // read_entity_versions() the quick way; nullopt, with `stop` told
  // nothing, to build the versions the full way.
  std::optional<Result<std::vector<SharedVersion>>> versions_as_trees(const EntityData& entity, const std::string& id,
                                                                      std::uint32_t before, std::uint32_t after,
                                                                      const StopCheck& stop);
  // Keeps a version the cache displaced for take_displaced().
  void keep_displaced(std::optional<SharedVersion> version);
  // Decodes `wanted`, rows of the entity, appending them to `out`.
  Result<void> decode_rows(const EntityData& entity, std::span<const PatchRow> wanted, DecodedRecords& out);
  Result<void> read_patch(const EntityData& entity, const PatchRow& row, DecodedRecords& out);
  Result<void> decode_compressed(const EntityData& entity, std::span<const std::uint8_t> compressed,
                                 std::uint32_t time, DecodedRecords& out);
  // Reads the stretch of the data file that holds all of `rows` in one read;
  // false when they are better (or must be) read one by one.
  bool read_span(const EntityData& entity, std::span<const PatchRow> rows);
  // Lets go of the stretch read_span() read when it is unusually large.
  void trim_span();
  // Decodes `rows` from the stretch read_span() read, appending to `out`.
  Result<void> decode_span(const EntityData& entity, std::span<const PatchRow> rows, DecodedRecords& out);

  EntityMap entities_;
  std::shared_ptr<const IdWalk::Listing> id_listing_;
  std::unique_ptr<State> state_;
};

}  // namespace tovrel::entity_store
