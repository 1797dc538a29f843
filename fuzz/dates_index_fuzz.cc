// The games-by-date index, decoded from its decompressed bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/io/byte_source.h"
#include "platform/msgpack/reader.h"
#include "tovrel_lib/src/entity_store/dates_index.h"

// Each input is read in memory as the index's msgpack bytes, decoded once, and 0 is returned
// whatever the outcome.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::MemorySource source(std::span<const std::uint8_t>(data, size));
  platform::msgpack::Reader reader(source);
  auto index = tovrel::decode_dates_index(reader);
  // A failed decode still builds its message, so the error path is run too.
  if (!index) {
    (void)index.error().message();
    return 0;
  }
  // Each decoded date is written as JSON.
  for (const auto& [date, games] : *index) (void)date.to_json();
  return 0;
}
