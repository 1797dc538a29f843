// The feed's tag table, from its decompressed bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/io/byte_source.h"
#include "tovrel_lib/src/feed/tag_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::MemorySource source(std::span<const std::uint8_t>(data, size));
  auto table = tovrel::feed::read_tag_table(source);
  // A refused input ends the run once its error message is built, so message formatting is
  // exercised too.
  if (!table) {
    (void)table.error().message();
    return 0;
  }
  // Keys under 0, if present, are each asked has_time_value.
  if (const auto* keys = table->teams.find(0)) {
    for (const auto& key : *keys) (void)key.has_time_value();
  }
  return 0;
}
