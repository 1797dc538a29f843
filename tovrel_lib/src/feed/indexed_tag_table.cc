#include "tovrel_lib/src/feed/indexed_tag_table.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>

#include "platform/concurrency/background_task.h"

namespace tovrel::feed {

namespace {

// How many keys ahead of the one looked up their memory is fetched.
constexpr std::size_t kFetchAhead = 8;

}  // namespace

KeyFinder::KeyFinder(IndexRecords records) {
  // At least twice as many slots as records, a power of two.
  const std::size_t wanted = std::max<std::size_t>(2 * records.size(), 2);
  const auto bits = static_cast<unsigned>(std::bit_width(wanted - 1));
  shift_ = 64 - bits;
  slots_.assign(std::size_t{1} << bits, 0);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t record = 0; record < records.size(); ++record) {
    std::size_t slot = static_cast<std::size_t>(word_of(records[record].key) * kHashFactor >> shift_);
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = static_cast<std::uint32_t>(record + 1);
  }
}

std::optional<std::size_t> KeyFinder::find(IndexRecords records, std::span<const std::uint8_t> key,
                                           std::optional<std::size_t> previous) const {
  if (key.size() != kEventKeySize) return std::nullopt;
  EventKey bytes;
  std::memcpy(bytes.data(), key.data(), kEventKeySize);
  const std::size_t record = find_word(records, word_of(bytes), previous ? *previous + 1 : kNone);
  if (record == kNone) return std::nullopt;
  return record;
}

IndexedTagList::IndexedTagList(const TagList& list, IndexRecords records, const KeyFinder& finder)
    : size_(list.size()) {
  steps_.reserve(list.size() + list.size() / 4);
  blocks_.reserve(list.size() / kBlockKeys + 1);
  if (list.only_event_keys()) {
    index_event_keys(list.event_keys(), records, finder);
  } else {
    index_any_keys(list, records, finder);
  }
  steps_.shrink_to_fit();
  others_.shrink_to_fit();
}

void IndexedTagList::add_step(std::uint64_t record, std::uint64_t& last_record) {
  // Records lie far below 2^63, so the difference and its zigzag form fit.
  auto difference = static_cast<std::int64_t>(record - last_record);
  std::uint64_t step = (static_cast<std::uint64_t>(difference) << 1 ^ static_cast<std::uint64_t>(difference >> 63)) + 1;
  for (; step >= 0x80; step >>= 7) steps_.push_back(static_cast<std::uint8_t>(step | 0x80));
  steps_.push_back(static_cast<std::uint8_t>(step));
  last_record = record;
}

// Millions of keys pass here: each is read as one word, which gives its
// instant and its look-up at once. A list names events stored one after
// another, or at a steady stride (every game of a team, every play of a
// player): the record at the last stride from the last record found is
// tried first, which spares most keys the look-up's scattered reads. What
// the keys a little further on will need (their records at that stride,
// their slots of the table) is fetched ahead, so that the waits for memory
// overlap rather than follow one another.
void IndexedTagList::index_event_keys(std::span<const EventKey> keys, IndexRecords records, const KeyFinder& finder) {
  std::size_t previous = KeyFinder::kNone;
  std::size_t stride = 1;
  std::uint64_t last_record = 0;
  for (std::size_t first = 0; first < keys.size(); first += kBlockKeys) {
    Block block{steps_.size(), others_.size(), last_record, kNoInstant, true};
    const std::size_t end = std::min(keys.size(), first + kBlockKeys);
    for (std::size_t i = first; i < end; ++i) {
      if (i + kFetchAhead < keys.size()) finder.prefetch(KeyFinder::word_of(keys[i + kFetchAhead]));
      const std::uint64_t word = KeyFinder::word_of(keys[i]);
      block.earliest = std::min(block.earliest, static_cast<std::uint32_t>(word >> 16));
      const std::size_t record =
          finder.find_word(records, word, previous == KeyFinder::kNone ? KeyFinder::kNone : previous + stride);
      if (record != KeyFinder::kNone && previous != KeyFinder::kNone && record > previous) stride = record - previous;
      previous = record;
      if (record != KeyFinder::kNone && record + kFetchAhead * stride < records.size()) {
        __builtin_prefetch(&records[record + kFetchAhead * stride]);
      }
      if (record == KeyFinder::kNone) {
        steps_.push_back(0);
        others_.push_back(TaggedKey{keys[i], kEventKeySize});
      } else {
        add_step(record, last_record);
      }
    }
    blocks_.push_back(block);
  }
}

void IndexedTagList::index_any_keys(const TagList& list, IndexRecords records, const KeyFinder& finder) {
  std::optional<std::size_t> previous;
  std::uint64_t last_record = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    TaggedKey key = list[i];
    if (i % kBlockKeys == 0) blocks_.push_back({steps_.size(), others_.size(), last_record, kNoInstant, false});
    if (key.has_time_value()) {
      Block& block = blocks_.back();
      block.earliest = std::min(block.earliest, time_value(key.bytes));
      block.timed = true;
    }
    std::optional<std::size_t> record;
    if (key.is_event_key()) record = finder.find(records, key.event_key(), previous);
    previous = record;
    if (!record.has_value()) {
      steps_.push_back(0);
      others_.push_back(key);
      continue;
    }
    add_step(*record, last_record);
  }
}

std::optional<std::uint32_t> IndexedTagList::Reader::block_earliest() const {
  const Block& block = list_->blocks_[read_ / kBlockKeys];
  return block.timed ? std::optional<std::uint32_t>(block.earliest) : std::nullopt;
}

void IndexedTagList::Reader::skip_block() {
  std::size_t next_block = read_ / kBlockKeys + 1;
  read_ = std::min(next_block * kBlockKeys, list_->size_);
  if (next_block < list_->blocks_.size()) {
    const Block& block = list_->blocks_[next_block];
    step_byte_ = block.step_byte;
    other_ = block.other;
    record_ = block.record;
  }
}

IndexedKey IndexedTagList::Reader::next() {
  ++read_;
  std::uint64_t step = 0;
  for (unsigned shift = 0;; shift += 7) {
    std::uint8_t byte = list_->steps_[step_byte_++];
    step |= std::uint64_t{byte & 0x7fu} << shift;
    if ((byte & 0x80) == 0) break;
  }
  if (step == 0) return IndexedKey{list_->others_[other_++], std::nullopt};
  std::uint64_t zigzag = step - 1;
  record_ += (zigzag >> 1) ^ (0 - (zigzag & 1));  // adds the signed difference
  const std::size_t place = keys_->place_of_record(record_);
  IndexedKey indexed;
  indexed.key.bytes = keys_->keys()[place];
  indexed.key.size = kEventKeySize;
  indexed.position = place;
  return indexed;
}

void TagTableIndexer::add(std::size_t sequence, TagMapId map, std::uint16_t index, const TagList& list) {
  IndexedTagList indexed(list, records_, finder_);
  std::lock_guard lock(mutex_);
  done_.push_back({sequence, map, index, std::move(indexed)});
}

IndexedTagTable TagTableIndexer::finish() && {
  std::sort(done_.begin(), done_.end(), [](const Indexed& a, const Indexed& b) { return a.sequence < b.sequence; });
  IndexedTagTable table;
  for (Indexed& done : done_) {
    IndexedTagLists& lists =
        done.map == TagMapId::Teams ? table.teams : done.map == TagMapId::Players ? table.players : table.games;
    lists.set(done.index, std::move(done.list));
  }
  return table;
}

IndexedTagTable index_tag_table(TagTable table, IndexRecords records) {
  struct Pending {
    TagMapId map;
    std::uint16_t index;
    TagList* decoded;
  };
  std::vector<Pending> pending;
  for (auto& [index, list] : table.teams) pending.push_back({TagMapId::Teams, index, &list});
  for (auto& [index, list] : table.players) pending.push_back({TagMapId::Players, index, &list});
  for (auto& [index, list] : table.games) pending.push_back({TagMapId::Games, index, &list});
  TagTableIndexer indexer(records, KeyFinder(records));
  platform::for_each_index(pending.size(), platform::loading_threads(), [&](std::size_t i, std::size_t) {
    indexer.add(i, pending[i].map, pending[i].index, *pending[i].decoded);
    *pending[i].decoded = TagList();
  });
  return std::move(indexer).finish();
}

}  // namespace tovrel::feed
