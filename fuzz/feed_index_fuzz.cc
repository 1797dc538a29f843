// The feed index, from its decompressed bytes: key and time indexes built
// from 10-byte records with lengths shifted by one record. Whatever order the
// records come in, every key finds the range of the last record stored under
// it, and the time index holds, in time order, the last record of each second.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <span>

#include "platform/io/byte_source.h"
#include "tovrel_lib/src/feed/feed_index.h"

namespace {

using tovrel::feed::ByteRange;
using tovrel::feed::EventKey;

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::MemorySource source(std::span<const std::uint8_t>(data, size));
  tovrel::feed::FeedIndexes indexes = tovrel::feed::read_feed_index(source);

  // The same records, read plainly.
  const std::size_t records = size / tovrel::feed::kIndexRecordSize;
  std::map<EventKey, ByteRange> ranges;
  std::map<std::uint32_t, EventKey> seconds;
  std::uint64_t start = 0;
  for (std::size_t i = 0; i < records; ++i) {
    const std::uint8_t* record = data + i * tovrel::feed::kIndexRecordSize;
    EventKey key;
    for (std::size_t b = 0; b < key.size(); ++b) key[b] = record[b];
    start += static_cast<std::uint64_t>(record[8] << 8 | record[9]);
    std::uint64_t end = 0;
    if (i + 1 < records) {
      const std::uint8_t* next = record + tovrel::feed::kIndexRecordSize;
      end = start + static_cast<std::uint64_t>(next[8] << 8 | next[9]);
    }
    ranges[key] = ByteRange{start, end};
    seconds[tovrel::feed::time_value(key)] = key;
  }

  check(indexes.keys.size() == ranges.size());
  std::size_t place = 0;
  for (const auto& [key, range] : ranges) {
    check(indexes.keys.keys()[place] == key);
    check(indexes.keys.range_at(place) == range);
    ++place;
  }
  auto all = indexes.times.with_prefix(indexes.keys, {});
  check(all.size() == seconds.size());
  std::size_t entry = 0;
  for (const auto& [second, key] : seconds) {
    check(all[entry].value == key);
    check(indexes.keys.keys()[all.key_position(entry)] == key);
    ++entry;
  }
  return 0;
}
