#include "tovrel_lib/src/feed/feed_index.h"

#include <array>
#include <cstring>
#include <vector>

namespace tovrel::feed {

FeedIndexes read_feed_index(platform::ByteSource& decompressed) {
  std::vector<KeyIndex::Entry> ranges;
  std::uint64_t sum = 0;

  // Pull the stream in large chunks and cut whole records out of them; bytes
  // of a record that the stream never completes are dropped.
  constexpr std::size_t kChunkRecords = 6554;
  std::array<std::uint8_t, kChunkRecords * kIndexRecordSize> chunk;
  std::size_t filled = 0;
  for (;;) {
    auto got = decompressed.read_some(std::span(chunk).subspan(filled));
    if (!got.has_value() || *got == 0) break;
    filled += *got;
    std::size_t whole = filled / kIndexRecordSize * kIndexRecordSize;
    for (std::size_t offset = 0; offset < whole; offset += kIndexRecordSize) {
      const std::uint8_t* record = chunk.data() + offset;
      std::uint16_t length = static_cast<std::uint16_t>(record[kEventKeySize] << 8 | record[kEventKeySize + 1]);
      sum += length;
      if (!ranges.empty()) ranges.back().value.end = sum;
      KeyIndex::Entry entry;
      std::memcpy(entry.key.data(), record, kEventKeySize);
      entry.value = ByteRange{sum, 0};
      ranges.push_back(entry);
    }
    std::memmove(chunk.data(), chunk.data() + whole, filled - whole);
    filled -= whole;
  }

  std::vector<TimeIndex::Entry> times;
  times.reserve(ranges.size());
  for (const auto& entry : ranges) times.push_back({time_key_of(time_value(entry.key)), entry.key});

  FeedIndexes indexes;
  indexes.keys = KeyIndex::build(std::move(ranges));
  indexes.times = TimeIndex::build(std::move(times));
  return indexes;
}

}  // namespace tovrel::feed
