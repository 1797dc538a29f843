// Tape header files: the decompressed header map, read the way the entity
// store reads it when it loads a tape.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/io/byte_source.h"
#include "tovrel_lib/src/entity_store/tape_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::MemorySource source(std::span<const std::uint8_t>(data, size));
  auto header = tovrel::entity_store::read_tape_header(source);
  if (!header) (void)header.error().message();
  return 0;
}
