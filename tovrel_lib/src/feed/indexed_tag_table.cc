#include "tovrel_lib/src/feed/indexed_tag_table.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>

#include "platform/concurrency/background_task.h"

namespace tovrel::feed {

namespace {

// Keys compare as their bytes read as one big-endian number do.
std::uint64_t ordered_word(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}

}  // namespace

// A plain bisection of the key index for every key of the table would miss
// the processor's cache at nearly every step. A directory of every kStride-th
// key, few enough to stay cached, narrows each search to kStride neighbouring
// keys. A list names its events mostly in ascending order: a key right after
// the one before it needs no search, and the directory is searched from the
// previous key's block onwards in steps that double.
class KeyFinder {
 public:
  explicit KeyFinder(const KeyIndex& keys) : keys_(keys.keys()) {
    directory_.reserve(keys_.size() / kStride + 1);
    for (std::size_t i = 0; i < keys_.size(); i += kStride) directory_.push_back(word_at(i));
  }

  // The key's place, as KeyIndex::position_of() gives it; `previous` is the
  // place found for the key before it, if any.
  std::optional<std::size_t> find(std::span<const std::uint8_t> key, std::optional<std::size_t> previous) const {
    if (key.size() != kEventKeySize) return std::nullopt;
    const std::uint64_t wanted = ordered_word(key.data());
    if (previous.has_value() && *previous + 1 < keys_.size() && word_at(*previous + 1) == wanted) {
      return *previous + 1;
    }
    // The first block whose first key lies above the wanted one, searched
    // for in [low, high) of the directory.
    std::size_t low = 0;
    std::size_t high = directory_.size();
    if (previous.has_value() && word_at(*previous) < wanted) {
      std::size_t known = *previous / kStride;  // its first key is not above
      std::size_t step = 1;
      for (; known + step < high && directory_[known + step] <= wanted; step *= 2) known += step;
      low = known + 1;
      high = std::min(known + step + 1, directory_.size());
    }
    auto block = std::upper_bound(directory_.begin() + static_cast<std::ptrdiff_t>(low),
                                  directory_.begin() + static_cast<std::ptrdiff_t>(high), wanted);
    if (block == directory_.begin()) return std::nullopt;  // before the first key
    low = static_cast<std::size_t>(block - directory_.begin() - 1) * kStride;
    high = std::min(low + kStride, keys_.size());
    while (low < high) {
      std::size_t middle = low + (high - low) / 2;
      if (word_at(middle) < wanted) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    if (low == keys_.size() || word_at(low) != wanted) return std::nullopt;
    return low;
  }

 private:
  static constexpr std::size_t kStride = 32;

  std::uint64_t word_at(std::size_t place) const { return ordered_word(keys_[place].data()); }

  std::span<const EventKey> keys_;
  std::vector<std::uint64_t> directory_;
};

namespace {

// The decoded lists of one map, and where their indexed forms go.
struct Pending {
  std::uint16_t index;
  TagList* decoded;
  IndexedTagLists* target;
};

void collect(TagLists& lists, IndexedTagLists& target, std::vector<Pending>& pending) {
  for (auto& [index, list] : lists) pending.push_back({index, &list, &target});
}

}  // namespace

IndexedTagList::IndexedTagList(const TagList& list, const KeyFinder& finder) : size_(list.size()) {
  steps_.reserve(list.size());
  blocks_.reserve(list.size() / kBlockKeys + 1);
  std::optional<std::size_t> previous;
  std::uint64_t place = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    TaggedKey key = list[i];
    if (i % kBlockKeys == 0) blocks_.push_back({steps_.size(), others_.size(), place, kNoInstant, false});
    if (key.has_time_value()) {
      Block& block = blocks_.back();
      block.earliest = std::min(block.earliest, time_value(key.bytes));
      block.timed = true;
    }
    std::optional<std::size_t> position;
    if (key.is_event_key()) position = finder.find(key.event_key(), previous);
    previous = position;
    if (!position.has_value()) {
      steps_.push_back(0);
      others_.push_back(key);
      continue;
    }
    // Places lie far below 2^63, so the difference and its zigzag form fit.
    auto difference = static_cast<std::int64_t>(*position - place);
    std::uint64_t step = (static_cast<std::uint64_t>(difference) << 1 ^ static_cast<std::uint64_t>(difference >> 63)) + 1;
    for (; step >= 0x80; step >>= 7) steps_.push_back(static_cast<std::uint8_t>(step | 0x80));
    steps_.push_back(static_cast<std::uint8_t>(step));
    place = *position;
  }
  steps_.shrink_to_fit();
  others_.shrink_to_fit();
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
    place_ = block.place;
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
  place_ += (zigzag >> 1) ^ (0 - (zigzag & 1));  // adds the signed difference
  IndexedKey indexed;
  indexed.key.bytes = keys_->keys()[place_];
  indexed.key.size = kEventKeySize;
  indexed.position = place_;
  return indexed;
}

IndexedTagTable index_tag_table(TagTable table, const KeyIndex& keys) {
  IndexedTagTable indexed;
  std::vector<Pending> pending;
  collect(table.teams, indexed.teams, pending);
  collect(table.players, indexed.players, pending);
  collect(table.games, indexed.games, pending);
  // Millions of look-ups, independent list by list: side by side, like the
  // rest of loading.
  KeyFinder finder(keys);
  std::vector<IndexedTagList> lists(pending.size());
  platform::for_each_index(pending.size(), platform::loading_threads(), [&](std::size_t i, std::size_t) {
    lists[i] = IndexedTagList(*pending[i].decoded, finder);
    *pending[i].decoded = TagList();
  });
  for (std::size_t i = 0; i < pending.size(); ++i) pending[i].target->set(pending[i].index, std::move(lists[i]));
  return indexed;
}

}  // namespace tovrel::feed
