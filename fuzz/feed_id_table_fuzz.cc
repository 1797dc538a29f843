// The feed's id table file, then lookups in both directions of its maps.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/io/byte_source.h"
#include "tovrel_lib/src/feed/id_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::MemorySource source(std::span<const std::uint8_t>(data, size));
  auto table = tovrel::feed::read_id_table(source);
  if (!table) {
    (void)table.error().message();
    return 0;
  }
  (void)table->teams.uuid_of(0);
  (void)table->players.uuid_of(0);
  (void)table->phase_starts.find(11, 2);
  return 0;
}
