// Site deltas: one VCDIFF delta from a resource's data file, with any of the
// secondary compressors (DJW, FGK, LZMA) its header may name, applied to a
// fixed page as a resource's delta chain applies it; when that succeeds the
// same delta is applied once more to the result, so that the chain's two
// buffers trade places as they do on a long chain.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "testing/fuzz_seeds/fixtures.h"
#include "tovrel_lib/src/site/delta.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::uint8_t> source = testing_fuzz::site_delta_source();
  std::span<const std::uint8_t> delta(data, size);
  tovrel::site::DeltaChain chain(source);
  if (chain.apply(delta).has_value()) (void)chain.apply(delta);
  return 0;
}
