#include "tovrel_lib/src/entity_store/tape_database.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <span>
#include <optional>

#include "tovrel_lib/src/entity_store/patch_record.h"
#include "tovrel_lib/src/entity_store/tape_header.h"
#include "tovrel_lib/src/entity_store/tree_records.h"

namespace tovrel::entity_store {

namespace {

using platform::Unexpected;
using platform::json::Json;

EntityVersion make_record(const std::string& id, std::uint32_t time, Json data) {
  EntityVersion record;
  record.entity_id = id;
  record.valid_from = platform::time::UtcDateTime::from_unix_seconds(time);
  record.data = std::move(data);
  return record;
}

// Empties the rebuild's decoded records however the rebuild ends.
struct ClearOnExit {
  DecodedRecords& records;
  ~ClearOnExit() { records.clear(); }
};

// A spacing of 0 has no sound meaning and is read as "no checkpoints".
bool has_checkpoints(std::uint32_t checkpoint_every) {
  return checkpoint_every != 0 && checkpoint_every != kNoCheckpoints;
}

// The key of the version that `count` rows in force make: the position of
// the last of them. That row and its position decide every row a rebuild
// applies, so one key never stands for two documents. nullopt for the
// versions that are never cached: the base document (no row in force) and
// the first version, a single record.
std::optional<VersionKey> cache_key(const EntityData& entity, std::size_t count) {
  if (count < 2) return std::nullopt;
  return VersionKey{&entity, count - 1};
}

}  // namespace

struct TapeDatabase::State {
  platform::ReadOnlyFile data_file;
  // The data file's size when last asked; a range beyond it is checked
  // against the file's current size before anything is allocated for it.
  std::uint64_t known_size = 0;
  std::shared_ptr<const platform::zstd::Dictionary> dictionary;
  platform::zstd::RecordDecompressor decompressor;
  std::vector<std::uint8_t> compressed;
  // The stretch of the file holding every record of one rebuild, and where
  // it starts.
  std::vector<std::uint8_t> span;
  std::uint64_t span_start = 0;
  std::vector<std::uint8_t> decompressed;
  // The places of the quick rebuild under way.
  PlaceMemo places;
  // The records of the rebuild under way.
  DecodedRecords decoded;
  platform::LruCache<VersionKey, SharedVersion, VersionKeyHash> cache;
  // Rebuilt versions kept by bytes behind the cache.
  KeptVersions kept;
  // Versions the cache let go that nobody has taken yet (take_displaced()).
  std::vector<SharedVersion> displaced;

  State(platform::ReadOnlyFile file, std::uint64_t size, std::shared_ptr<const platform::zstd::Dictionary> dict,
        platform::zstd::RecordDecompressor dctx, std::size_t capacity,
        std::shared_ptr<KeptVersionsBudget> kept_budget)
      : data_file(std::move(file)),
        known_size(size),
        dictionary(std::move(dict)),
        decompressor(std::move(dctx)),
        cache(capacity),
        kept(capacity == 0 ? nullptr : std::move(kept_budget)) {}
};

namespace {

std::shared_ptr<const IdWalk::Listing> list_ids(const EntityMap& entities) {
  auto listing = std::make_shared<IdWalk::Listing>();
  listing->reserve(entities.size());
  // The map's nodes, and so its keys, stay where they are for as long as
  // the map lives, moves included.
  for (const auto& entry : entities) listing->push_back(&entry.first);
  return listing;
}

}  // namespace

TapeDatabase::TapeDatabase(std::unique_ptr<State> state, EntityMap entities)
    : entities_(std::move(entities)), id_listing_(list_ids(entities_)), state_(std::move(state)) {}
TapeDatabase::TapeDatabase(TapeDatabase&&) noexcept = default;
TapeDatabase& TapeDatabase::operator=(TapeDatabase&&) noexcept = default;
TapeDatabase::~TapeDatabase() = default;

Result<TapeDatabase> TapeDatabase::create(platform::ReadOnlyFile data_file, EntityMap entities,
                                  std::shared_ptr<const platform::zstd::Dictionary> dictionary,
                                  std::size_t cache_capacity,
                                  std::shared_ptr<KeptVersionsBudget> kept_budget) {
  std::uint64_t size = TRY(data_file.size());
  auto decompressor = TRY(platform::zstd::RecordDecompressor::create());
  auto state = std::make_unique<State>(std::move(data_file), size, std::move(dictionary), std::move(decompressor),
                                       cache_capacity, std::move(kept_budget));
  return TapeDatabase(std::move(state), std::move(entities));
}

Result<TapeDatabase> TapeDatabase::open(const std::string& header_path, const std::string& data_path,
                                std::shared_ptr<const platform::zstd::Dictionary> dictionary,
                                std::size_t cache_capacity,
                                std::shared_ptr<KeptVersionsBudget> kept_budget) {
  auto data_file = TRY(platform::ReadOnlyFile::open(data_path));
  EntityMap entities = TRY(read_tape_header_file(header_path));
  return create(std::move(data_file), std::move(entities), std::move(dictionary), cache_capacity,
                std::move(kept_budget));
}

Result<const EntityData*> TapeDatabase::find(const std::string& id) const {
  auto found = entities_.find(id);
  if (found == entities_.end()) return Unexpected(TovrelError::entity_not_found());
  return &found->second;
}

Result<void> TapeDatabase::read_patch(const EntityData& entity, const PatchRow& patch_row, DecodedRecords& out) {
  State& state = *state_;
  const RecordRange row = entity.range_of(patch_row);
  // A reversed range names no bytes at all: the row is corrupt.
  if (row.end < row.start) return Unexpected(TovrelError::invalid_patch_data());
  std::uint64_t length = row.end - row.start;
  if (row.start > state.known_size || length > state.known_size - row.start) {
    state.known_size = TRY(state.data_file.size());
    if (row.start > state.known_size || length > state.known_size - row.start) {
      return Unexpected(platform::IoError::unexpected_eof());
    }
  }
  state.compressed.resize(length);
  TRY(state.data_file.read_exact_at(row.start, state.compressed));
  return decode_compressed(entity, state.compressed, patch_row.time, out);
}

Result<void> TapeDatabase::decode_compressed(const EntityData& entity, std::span<const std::uint8_t> compressed,
                                             std::uint32_t time, DecodedRecords& out) {
  State& state = *state_;
  TRY(state.decompressor.decompress(compressed, state.dictionary.get(), state.decompressed));
  return out.decode(state.decompressed, *entity.path_map, time);
}

bool TapeDatabase::read_span(const EntityData& entity, std::span<const PatchRow> rows) {
  // A writer lays an entity's records out one after another, so the records
  // of one rebuild usually form one compact stretch of the file: one read of
  // that stretch replaces a read per row. Rows spread over the file, or a
  // range that is reversed or runs past the end, are read row by row, which
  // also reports any failure at the row that causes it.
  constexpr std::uint64_t kSlack = 64 * 1024;
  constexpr std::uint64_t kLargestSpan = 16 * 1024 * 1024;
  State& state = *state_;
  std::uint64_t first = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t last = 0;
  std::uint64_t total = 0;
  for (const PatchRow& patch_row : rows) {
    const RecordRange range = entity.range_of(patch_row);
    if (range.end < range.start) return false;
    first = std::min(first, range.start);
    last = std::max(last, range.end);
    total += range.end - range.start;
  }
  if (rows.empty() || last > state.known_size) return false;
  std::uint64_t span = last - first;
  if (span > 2 * total + kSlack || span > kLargestSpan) return false;
  state.span_start = first;
  state.span.resize(span);
  return state.data_file.read_exact_at(first, state.span).has_value();
}

Result<void> TapeDatabase::decode_span(const EntityData& entity, std::span<const PatchRow> rows, DecodedRecords& out) {
  for (const PatchRow& row : rows) {
    const RecordRange range = entity.range_of(row);
    auto compressed =
        std::span<const std::uint8_t>(state_->span).subspan(range.start - state_->span_start, range.end - range.start);
    TRY(decode_compressed(entity, compressed, row.time, out));
  }
  return {};
}

// The rows a rebuild reads of the `count` rows in force (see
// EntityData::rows_in_force()): from the last checkpoint row among them on
// when `from_checkpoint`, else from the first row.
static std::span<const PatchRow> rows_to_read(const EntityData& entity, std::size_t count, bool from_checkpoint) {
  const std::vector<PatchRow>& rows = entity.patches;
  std::size_t first = 0;
  if (from_checkpoint && has_checkpoints(entity.checkpoint_every)) {
    std::size_t last = count == 0 ? 0 : count - 1;
    first = last - last % entity.checkpoint_every;
  }
  return std::span<const PatchRow>(rows).subspan(first, count - first);
}

void TapeDatabase::trim_span() {
  // The stretch stays for the next rebuild unless it is unusually large.
  constexpr std::size_t kKeptSpan = 1024 * 1024;
  if (state_->span.capacity() > kKeptSpan) std::vector<std::uint8_t>().swap(state_->span);
}

Result<void> TapeDatabase::decode_rows(const EntityData& entity, std::span<const PatchRow> wanted,
                                       DecodedRecords& out) {
  if (read_span(entity, wanted)) {
    Result<void> decoded = decode_span(entity, wanted, out);
    trim_span();
    if (!decoded) return Unexpected(std::move(decoded).error());
    return {};
  }
  for (const PatchRow& row : wanted) TRY(read_patch(entity, row, out));
  return {};
}

Result<std::vector<TimedPatch>> TapeDatabase::get_entity_data(const std::string& id, std::uint32_t at,
                                                          bool from_checkpoint) {
  const EntityData* entity = TRY(find(id));
  DecodedRecords decoded;
  TRY(decode_rows(*entity, rows_to_read(*entity, entity->rows_in_force(at), from_checkpoint), decoded));
  std::vector<TimedPatch> patches;
  patches.reserve(decoded.size());
  for (std::size_t i = 0; i < decoded.size(); ++i) patches.push_back(TimedPatch{decoded.time(i), decoded.patch(i)});
  return patches;
}

EntityVersion to_record(ReadRecord read) {
  if (auto* shared = std::get_if<SharedVersion>(&read)) return **shared;
  return std::move(std::get<EntityVersion>(read));
}

std::vector<EntityVersion> to_records(std::vector<ReadRecord> read) {
  std::vector<EntityVersion> records;
  records.reserve(read.size());
  for (ReadRecord& record : read) records.push_back(to_record(std::move(record)));
  return records;
}

SharedVersion to_shared(ReadRecord read) {
  if (auto* shared = std::get_if<SharedVersion>(&read)) return std::move(*shared);
  return SharedVersion(std::move(std::get<EntityVersion>(read)));
}

Result<EntityVersion> TapeDatabase::get_entity(const std::string& id, std::uint32_t at) {
  return to_record(TRY(read_entity(id, at)));
}

Result<std::optional<ReadRecord>> TapeDatabase::ready_entity(const std::string& id, std::uint32_t at) {
  const EntityData* entity = TRY(find(id));
  const std::size_t count = entity->rows_in_force(at);
  if (count == 0) return std::optional<ReadRecord>(ReadRecord(make_record(id, 0, entity->base)));
  std::optional<VersionKey> key = cache_key(*entity, count);
  if (!key) return std::optional<ReadRecord>();
  std::optional<SharedVersion> hit = cached_version(*key);
  if (!hit) return std::optional<ReadRecord>();
  return std::optional<ReadRecord>(ReadRecord(std::move(*hit)));
}

std::optional<SharedVersion> TapeDatabase::cached_version(const VersionKey& key) {
  State& state = *state_;
  if (const SharedVersion* hit = state.cache.get(key)) return *hit;
  const SharedVersion* kept = state.kept.find(key);
  if (kept == nullptr) return std::nullopt;
  SharedVersion version = *kept;
  keep_displaced(state.cache.put(key, version));
  return version;
}

Result<ReadRecord> TapeDatabase::read_entity(const std::string& id, std::uint32_t at) {
  const EntityData* entity = TRY(find(id));
  const std::size_t count = entity->rows_in_force(at);
  const std::optional<VersionKey> key = cache_key(*entity, count);
  if (key) {
    if (std::optional<SharedVersion> hit = cached_version(*key)) return ReadRecord(std::move(*hit));
  }

  const std::span<const PatchRow> wanted = rows_to_read(*entity, count, true);
  if (key) {
    if (std::optional<SharedVersion> quick = rebuild_as_tree(*entity, id, wanted)) {
      keep_displaced(state_->cache.put(*key, *quick));
      state_->kept.keep(*key, *quick, state_->displaced);
      return ReadRecord(std::move(*quick));
    }
  }

  // Every record is decoded before any applies, so that a record that does
  // not decode fails the rebuild whatever the records before it do.
  DecodedRecords& decoded = state_->decoded;
  ClearOnExit clear_decoded{decoded};
  TRY(decode_rows(*entity, wanted, decoded));
  // Every rebuild starts from the base document, whatever the cache holds,
  // so that a version never depends on what was read before it. With
  // checkpoints the first row read is a whole document that replaces the
  // base unread: the base is copied only when the first row patches it.
  Json document;
  if (decoded.size() == 0 || !decoded.is_whole_document(0)) document = entity->base;
  for (std::size_t i = 0; i < decoded.size(); ++i) TRY(decoded.apply(i, document));
  std::uint32_t time = decoded.size() == 0 ? 0 : decoded.time(decoded.size() - 1);

  EntityVersion record = make_record(id, time, std::move(document));
  if (!key) return ReadRecord(std::move(record));
  SharedVersion shared(std::move(record));
  keep_displaced(state_->cache.put(*key, shared));
  return ReadRecord(std::move(shared));
}

bool TapeDatabase::apply_row_to_tree(const EntityData& entity, std::span<const PatchRow> rows, std::size_t i,
                                     platform::json::Tree& tree) {
  State& state = *state_;
  const RecordRange range = entity.range_of(rows[i]);
  auto compressed =
      std::span<const std::uint8_t>(state.span).subspan(range.start - state.span_start, range.end - range.start);
  auto record = state.decompressor.decompress_kept(compressed, state.dictionary.get());
  if (!record) return false;
  // The first record patches the base document unless its result is a
  // whole document, as in read_entity().
  if (i == 0 && !record_is_whole_document(*record)) tree.set_value(tree.root(), entity.base);
  return apply_record_to_tree(*record, *entity.path_map, tree, state.places);
}

std::optional<SharedVersion> TapeDatabase::rebuild_as_tree(const EntityData& entity, const std::string& id,
                                                           std::span<const PatchRow> wanted) {
  // Rows spread over the file are rare; the full way reads them one by one.
  if (wanted.empty() || !read_span(entity, wanted)) return std::nullopt;

  platform::json::Tree tree;
  state_->places.start_tree();
  bool ok = true;
  for (std::size_t i = 0; i < wanted.size() && ok; ++i) ok = apply_row_to_tree(entity, wanted, i, tree);
  trim_span();
  if (!ok) return std::nullopt;
  // Every value a record replaced is still in the tree's storage. A version
  // that is kept keeps only what it uses once that outgrows the document
  // several times over (a long history of large values without checkpoints).
  constexpr std::size_t kCompactedAbove = 64 * 1024;
  if (tree.storage_size() > kCompactedAbove) {
    platform::json::Tree compact = tree.compact_copy();
    if (2 * compact.storage_size() < tree.storage_size()) tree = std::move(compact);
  }

  EntityVersion fields = make_record(id, wanted.back().time, Json());
  return SharedVersion(std::move(fields), std::move(tree));
}

void TapeDatabase::keep_displaced(std::optional<SharedVersion> version) {
  if (!version) return;
  // Bounded for callers that never take them: past the bound they are
  // destroyed here, as a cache without the hand-back would.
  constexpr std::size_t kMostKept = 1024;
  std::vector<SharedVersion>& displaced = state_->displaced;
  if (displaced.size() >= kMostKept) displaced.clear();
  displaced.push_back(std::move(*version));
}

void TapeDatabase::take_displaced(std::vector<SharedVersion>& out) {
  std::vector<SharedVersion>& displaced = state_->displaced;
  if (displaced.empty()) return;
  if (out.empty()) {
    out.swap(displaced);
  } else {
    for (SharedVersion& version : displaced) out.push_back(std::move(version));
    displaced.clear();
  }
}

Result<std::vector<EntityVersion>> TapeDatabase::get_entity_versions(const std::string& id, std::uint32_t before,
                                                                  std::uint32_t after, const StopCheck& stop) {
  const EntityData* entity = TRY(find(id));
  DecodedRecords& decoded = state_->decoded;
  ClearOnExit clear_decoded{decoded};
  TRY(decode_rows(*entity, rows_to_read(*entity, entity->rows_in_force(before), false), decoded));
  Json document = entity->base;
  std::vector<EntityVersion> versions;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    TRY(decoded.apply(i, document));
    if (decoded.time(i) <= after) continue;
    versions.push_back(make_record(id, decoded.time(i), document));
    if (!stop.keep_going(static_cast<std::int64_t>(versions.back().json_size()))) break;
  }
  return versions;
}

Result<std::vector<SharedVersion>> TapeDatabase::read_entity_versions(const std::string& id, std::uint32_t before,
                                                                       std::uint32_t after, const StopCheck& stop) {
  const EntityData* entity = TRY(find(id));
  if (auto quick = versions_as_trees(*entity, id, before, after, stop)) return std::move(*quick);
  std::vector<EntityVersion> built = TRY(get_entity_versions(id, before, after, stop));
  std::vector<SharedVersion> versions;
  versions.reserve(built.size());
  for (EntityVersion& version : built) versions.emplace_back(std::move(version));
  return versions;
}

std::optional<Result<std::vector<SharedVersion>>> TapeDatabase::versions_as_trees(const EntityData& entity,
                                                                                    const std::string& id,
                                                                                    std::uint32_t before,
                                                                                    std::uint32_t after,
                                                                                    const StopCheck& stop) {
  const std::span<const PatchRow> wanted = rows_to_read(entity, entity.rows_in_force(before), false);
  if (wanted.empty() || !read_span(entity, wanted)) return std::nullopt;

  // get_entity_versions() decodes every row before it applies any, then
  // applies them in order, keeping a copy of the document after each row
  // past `after` and telling `stop` its size, until `stop` says stop. Here
  // every row is applied as it is read, each version kept as a compact copy
  // of the tree, and `stop` is told only once every row has been taken: a
  // row that the quick way does not take (which may be one the full way
  // fails on, or never reaches once stopped) then sends the whole listing
  // the full way with `stop` told nothing. Listings too large to hold whole
  // before `stop` has a say go the full way too.
  constexpr std::int64_t kLargestQuickListing = 1024 * 1024;
  platform::json::Tree tree;
  state_->places.start_tree();
  std::vector<SharedVersion> versions;
  std::int64_t total = 0;
  bool ok = true;
  for (std::size_t i = 0; i < wanted.size() && ok; ++i) {
    ok = apply_row_to_tree(entity, wanted, i, tree);
    if (!ok || wanted[i].time <= after) continue;
    versions.emplace_back(make_record(id, wanted[i].time, Json()), tree.compact_copy());
    total += static_cast<std::int64_t>(versions.back().json_size());
    ok = total <= kLargestQuickListing;
  }
  trim_span();
  if (!ok) return std::nullopt;
  for (std::size_t kept = 0; kept < versions.size(); ++kept) {
    if (!stop.keep_going(static_cast<std::int64_t>(versions[kept].json_size()))) {
      versions.resize(kept + 1);
      break;
    }
  }
  return Result<std::vector<SharedVersion>>(std::move(versions));
}

Result<std::vector<EntityVersion>> TapeDatabase::get_entities(const std::vector<std::string>& ids, std::uint32_t at) {
  return to_records(TRY(read_entities(ids, at)));
}

Result<std::vector<ReadRecord>> TapeDatabase::read_entities(const std::vector<std::string>& ids, std::uint32_t at) {
  std::vector<ReadRecord> records;
  records.reserve(ids.size());
  for (const std::string& id : ids) records.push_back(TRY(read_entity(id, at)));
  return records;
}

Result<std::vector<EntityVersion>> TapeDatabase::all_entities(std::uint32_t at) {
  return to_records(TRY(read_all_entities(at)));
}

Result<std::vector<ReadRecord>> TapeDatabase::read_all_entities(std::uint32_t at) {
  // The id map never changes, so its keys serve as the ids as they are.
  std::vector<ReadRecord> records;
  records.reserve(entities_.size());
  for (const auto& entry : entities_) records.push_back(TRY(read_entity(entry.first, at)));
  return records;
}

Result<std::vector<SharedVersion>> TapeDatabase::fetch_page(InternalPaging& paging, std::size_t count,
                                                         const StopCheck& stop) {
  std::vector<SharedVersion> read;
  Result<void> status = read_page(paging, count, read, stop);
  if (stop.stopped()) return std::vector<SharedVersion>{};
  return finish_page(paging, count, read, std::move(status));
}

Result<void> TapeDatabase::read_page(InternalPaging& paging, std::size_t count, std::vector<SharedVersion>& read,
                                 const StopCheck& stop) {
  // A stopped read leaves the walk as it found it: the ids it took go back
  // and what it added to `pending` goes, so the page can be asked for again.
  const std::size_t pending_before = paging.pending.size();
  std::vector<std::string> taken;
  auto put_back = [&] {
    for (auto id = taken.rbegin(); id != taken.rend(); ++id) paging.ids.push_back(std::move(*id));
    paging.pending.resize(pending_before);
    read.clear();
  };

  std::int64_t pending_taken = 0;
  for (std::size_t i = 0; i < paging.pending.size() && i < count; ++i) {
    pending_taken += static_cast<std::int64_t>(paging.pending[i].json_size());
  }
  if (!stop.keep_going(pending_taken)) return {};

  while (paging.pending.size() + read.size() < count && !paging.ids.empty()) {
    taken.push_back(paging.ids.back());
    paging.ids.pop_back();
    const std::string& id = taken.back();
    if (const auto* versions = std::get_if<VersionsPaging>(&paging.mode)) {
      std::vector<SharedVersion> records = TRY(read_entity_versions(id, versions->before, versions->after, stop));
      for (SharedVersion& record : records) paging.pending.push_back(std::move(record));
    } else {
      read.push_back(to_shared(TRY(read_entity(id, std::get<EntitiesPaging>(paging.mode).at))));
      stop.keep_going(static_cast<std::int64_t>(read.back().json_size()));
    }
    if (stop.stopped()) {
      put_back();
      return {};
    }
  }
  return {};
}

Result<std::vector<SharedVersion>> TapeDatabase::finish_page(InternalPaging& paging, std::size_t count,
                                                          std::vector<SharedVersion>& read, Result<void> read_status) {
  // The page is the first `count` records of `pending` followed by `read`;
  // what is left of either stays pending, in that order.
  std::vector<SharedVersion> page;
  if (read_status) {
    page.reserve(std::min(count, paging.pending.size() + read.size()));
    while (page.size() < count && !paging.pending.empty()) {
      page.push_back(std::move(paging.pending.front()));
      paging.pending.pop_front();
    }
  }
  for (SharedVersion& record : read) {
    if (read_status && page.size() < count) {
      page.push_back(std::move(record));
    } else {
      paging.pending.push_back(std::move(record));
    }
  }
  read.clear();
  if (!read_status) return Unexpected(std::move(read_status).error());
  return page;
}

}  // namespace tovrel::entity_store
