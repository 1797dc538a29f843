// Tape header files as stored: a Zstandard stream decompressed while the
// header map is decoded from it, so that failures met inside the stream reach
// the decoder in the middle of a value.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/io/byte_source.h"
#include "platform/zstd/zstd.h"
#include "tovrel_lib/src/entity_store/tape_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto stream = platform::zstd::DecompressingSource::create(
      std::make_unique<platform::MemorySource>(std::span<const std::uint8_t>(data, size)));
  if (!stream) return 0;
  auto header = tovrel::entity_store::read_tape_header(**stream);
  if (!header) (void)header.error().message();
  return 0;
}
