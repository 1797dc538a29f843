// The feed index, from its decompressed bytes: key and time indexes built
// from 10-byte records with lengths shifted by one record.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/io/byte_source.h"
#include "tovrel_lib/src/feed/feed_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::MemorySource source(std::span<const std::uint8_t>(data, size));
  tovrel::feed::FeedIndexes indexes = tovrel::feed::read_feed_index(source);
  (void)indexes.keys.size();
  (void)indexes.times.size();
  return 0;
}
