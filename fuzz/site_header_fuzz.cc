// Site-asset header files: one EncodedResource value, not compressed.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/io/byte_source.h"
#include "tovrel_lib/src/site/encoded_resource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::MemorySource source(std::span<const std::uint8_t>(data, size));
  // Decoding reads straight from the input bytes, with no decompression before it.
  auto resource = tovrel::site::decode_encoded_resource(source);
  // On failure only the error message is built; a success needs no further check.
  if (!resource) (void)resource.error().message();
  return 0;
}
