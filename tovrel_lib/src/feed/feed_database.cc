#include "tovrel_lib/src/feed/feed_database.h"

#include <array>
#include <cstring>

#include "platform/concurrency/background_task.h"
#include "platform/concurrency/work_queue.h"
#include "platform/io/byte_source.h"
#include "platform/io/read_ahead_source.h"
#include "platform/memory/release_free_memory.h"
#include "tovrel_lib/src/feed/feed_record.h"

namespace tovrel::feed {
namespace {

using platform::IoError;
using platform::Unexpected;

constexpr std::int64_t kMillisPerSecond = 1000;
constexpr std::uint32_t kNanosPerMilli = 1'000'000;

std::uint64_t cache_key(std::span<const std::uint8_t> key) {
  std::uint64_t packed = 0;
  std::memcpy(&packed, key.data(), kEventKeySize);
  return packed;
}

IoError unknown_index(const char* what, unsigned index) {
  return IoError::custom(IoError::Kind::InvalidData, std::string("feed event names ") + what + " index " +
                                                         std::to_string(index) + ", which the id table does not hold");
}

template <typename Index, typename Stored>
platform::Expected<std::vector<platform::Uuid>, IoError> map_indices(const IdMap<Index>& ids,
                                                                       const std::vector<Stored>& indices,
                                                                       const char* what) {
  std::vector<platform::Uuid> uuids;
  uuids.reserve(indices.size());
  for (Stored index : indices) {
    const platform::Uuid* uuid = ids.uuid_of(static_cast<Index>(index));
    if (uuid == nullptr) return Unexpected(unknown_index(what, index));
    uuids.push_back(*uuid);
  }
  return uuids;
}

// One list of the tag table as decoded, with its place in the file.
struct DecodedList {
  std::size_t sequence;
  TagMapId map;
  std::uint16_t index;
  TagList list;
};
// Lists are handed on in batches of about this many keys: the table holds
// tens of thousands of short lists, and waking a thread for each would cost
// more than indexing it.
constexpr std::size_t kBatchKeys = 1 << 16;
using DecodedBatch = std::vector<DecodedList>;

// The tag table is the feed's biggest file, and a damaged stream fails the
// load even where its damage lies past the table's end. It is decompressed on
// a helper thread while it is decoded here, and the lists decoded are handed
// on through `batches` as they come, to be indexed while the rest is
// decoded; `batches` is closed when this returns, whatever happened. A
// decompression failure anywhere in the file (IOError) outranks what
// decoding found.
Result<void> load_tag_table(const std::string& path, platform::WorkQueue<DecodedBatch>& batches) {
  DecodedBatch batch;
  std::size_t batch_keys = 0;
  struct Closing {
    platform::WorkQueue<DecodedBatch>& batches;
    DecodedBatch& last;
    ~Closing() {
      if (!last.empty()) batches.push(std::move(last));
      batches.close();
    }
  } closing{batches, batch};
  platform::FileSource file = TRY(platform::FileSource::open(path));
  auto stream = TRY(platform::zstd::DecompressingSource::create(std::make_unique<platform::FileSource>(std::move(file))));
  platform::ReadAheadSource decompressed(std::move(stream));
  std::size_t sequence = 0;
  auto read = read_tag_table(decompressed, [&](TagMapId map, std::uint16_t index, TagList list) {
    batch_keys += list.size();
    batch.push_back({sequence++, map, index, std::move(list)});
    if (batch_keys >= kBatchKeys) {
      batches.push(std::move(batch));
      batch = DecodedBatch();
      batch_keys = 0;
    }
  });
  TRY(decompressed.finish());
  TRY(std::move(read));
  return {};
}

// The records a feed index file holds, by the size its first frame declares.
std::size_t expected_records(const std::string& path) {
  auto file = platform::ReadOnlyFile::open(path);
  if (!file) return 0;
  std::array<std::uint8_t, platform::zstd::kFrameHeaderMaxSize> start{};
  auto got = file->read_at(0, start);
  if (!got) return 0;
  std::optional<std::uint64_t> size = platform::zstd::declared_frame_size(std::span(start).first(*got));
  return size ? static_cast<std::size_t>(*size / kIndexRecordSize) : 0;
}

// The records of the feed index file, in file order. The file is
// decompressed on a helper thread while its records are cut out here.
Result<std::vector<KeyIndex::Entry>> load_index_records(const std::string& path) {
  platform::FileSource file = TRY(platform::FileSource::open(path));
  auto stream = TRY(platform::zstd::DecompressingSource::create(std::make_unique<platform::FileSource>(std::move(file))));
  platform::ReadAheadSource decompressed(std::move(stream));
  return read_index_records(decompressed, expected_records(path));
}

}  // namespace

Result<FeedDatabase> FeedDatabase::from_files(std::string index, std::string path, std::string dict,
                                              std::string id_table, std::string tag_table, std::size_t cache_size) {
  // The tag table and the feed index load beside the id table; their results
  // are still taken, and their failures reported, in the documented order.
  // Once the index file's records are read, its indexes are sorted out of
  // them on threads of their own while the tag table's lists are indexed, as
  // they are decoded, by this thread and helpers.
  platform::WorkQueue<DecodedBatch> batches;
  platform::BackgroundTask<Result<void>> tags([&tag_table, &batches] { return load_tag_table(tag_table, batches); });
  platform::BackgroundTask<Result<std::vector<KeyIndex::Entry>>> records([&index] { return load_index_records(index); });
  FeedDatabase db;
  {
    platform::FileSource source = TRY(platform::FileSource::open(id_table));
    db.ids_ = TRY(read_id_table(source));
  }
  Result<std::vector<KeyIndex::Entry>> loaded = records.get();
  if (!loaded) {
    TRY(tags.get());
    return Unexpected(std::move(loaded).error());
  }
  const std::vector<KeyIndex::Entry>& file_order = *loaded;
  platform::BackgroundTask<FeedIndexes> indexes([&file_order] { return build_feed_indexes(file_order); });
  TagTableIndexer indexer(file_order, KeyFinder(file_order));
  const std::size_t threads = platform::loading_threads();
  platform::for_each_index(threads, threads, [&](std::size_t, std::size_t) {
    while (std::optional<DecodedBatch> batch = batches.pop()) {
      for (DecodedList& decoded : *batch) {
        indexer.add(decoded.sequence, decoded.map, decoded.index, decoded.list);
        decoded.list = TagList();
      }
    }
  });
  Result<void> tags_read = tags.get();
  db.indexes_ = indexes.get();
  TRY(std::move(tags_read));
  db.tags_ = std::move(indexer).finish();
  std::vector<std::uint8_t> dictionary_bytes = TRY(platform::read_whole_file(dict));
  db.data_file_ = TRY(platform::ReadOnlyFile::open(path));
  db.dictionary_ = TRY(platform::zstd::Dictionary::prepare(dictionary_bytes));
  db.cache_ = std::make_unique<platform::LruCache<std::uint64_t, FeedEvent>>(cache_size);
  db.facts_ = EventFacts(db.indexes_.keys.size());
  // Loading freed far more memory than the feed keeps (see release_free_memory.h).
  platform::release_free_memory();
  return db;
}

Result<FeedEvent> FeedDatabase::read_event(std::span<const std::uint8_t> key) {
  std::optional<std::size_t> position = indexes_.keys.position_of(key);
  if (!position.has_value()) return Unexpected(TovrelError::entity_not_found());
  return read_event_at(key, *position);
}

Result<FeedEvent> FeedDatabase::read_event_at(std::span<const std::uint8_t> key, std::size_t position, CacheUse use) {
  if (const FeedEvent* cached = cache_->get(cache_key(key))) return *cached;
  FeedEvent event = TRY(decode_event(key, indexes_.keys.range_at(position)));
  facts_.learn(position, event.category);
  if (use == CacheUse::kKeep) cache_->put(cache_key(key), event);
  return event;
}

platform::Expected<void, IoError> FeedDatabase::read_stored_record(const ByteRange& range) {
  std::uint64_t end = range.end;
  if (end == 0) {
    // The last record of the file runs to its end (past the end: nothing).
    std::uint64_t file_size = TRY(data_file_.size());
    end = std::max(file_size, range.start);
  }
  // Ranges come from running sums, so end < start cannot be built; a range
  // that somehow had it reads as empty rather than wrapping around.
  stored_.resize(end > range.start ? end - range.start : 0);
  return data_file_.read_exact_at(range.start, stored_);
}

platform::time::UtcDateTime FeedDatabase::creation_time(std::span<const std::uint8_t> key) const {
  std::int64_t value = time_value(key);
  std::int64_t millis = value * kMillisPerSecond;
  // Within a phase whose start is known, the time value counts milliseconds
  // from that start; 64 bits hold the sum even at both maxima.
  if (auto start = ids_.phase_starts.find(season_of(key), phase_of(key))) {
    millis = std::int64_t{*start} * kMillisPerSecond + value;
  }
  return {millis / kMillisPerSecond, static_cast<std::uint32_t>(millis % kMillisPerSecond) * kNanosPerMilli};
}

Result<FeedEvent> FeedDatabase::decode_event(std::span<const std::uint8_t> key, const ByteRange& range) {
  TRY(read_stored_record(range));
  if (!decompressor_) {
    decompressor_ = std::make_unique<platform::zstd::RecordDecompressor>(TRY(platform::zstd::RecordDecompressor::create()));
  }
  TRY(decompressor_->decompress(stored_, dictionary_.get(), record_bytes_));
  FeedRecord record = TRY(decode_feed_record(record_bytes_, phase_of(key) == kPhaseWithEventId));

  FeedEvent event;
  event.id = record.id;
  event.category = record.category;
  event.created = creation_time(key);
  event.day = record.day;
  event.description = std::move(record.description);
  event.phase = phase_of(key);
  event.player_tags = TRY(map_indices(ids_.players, record.players, "player"));
  event.game_tags = TRY(map_indices(ids_.games, record.games, "game"));
  event.team_tags = TRY(map_indices(ids_.teams, record.teams, "team"));
  event.type = record.type;
  event.season = season_of(key);
  event.metadata = std::move(record.metadata);
  return event;
}

}  // namespace tovrel::feed
