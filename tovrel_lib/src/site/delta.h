// Rebuilding a site resource version by applying its VCDIFF deltas (RFC 3284)
// one after another: each delta turns the previous version into the next.
//
// The result of one delta may be at most twice the sum of the delta's length
// and the previous version's length, computed modulo 2^32 (the decoder
// measures its buffers in 32 bits). A delta whose result would be larger
// fails even when it is a valid encoding, so a small delta that claims a huge
// output cannot make memory grow without bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/core/expected.h"

namespace tovrel::site {

std::uint32_t delta_output_capacity(std::uint64_t delta_length, std::uint64_t source_length);

// Holds the current version and applies deltas to it. Two buffers take turns
// as source and output and are reused from one delta to the next, so a long
// chain costs no allocation or clearing per delta once they are large enough.
class DeltaChain {
 public:
  explicit DeltaChain(std::span<const std::uint8_t> basis);

  // current = delta applied to current; on failure current is unchanged and
  // the decoder's description of the failure is returned.
  platform::Expected<void, std::string> apply(std::span<const std::uint8_t> delta);

  std::span<const std::uint8_t> current() const { return {buffers_[active_].data.get(), size_}; }

 private:
  struct Buffer {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t capacity = 0;
  };
  static void reserve(Buffer& buffer, std::size_t capacity);

  Buffer buffers_[2];
  int active_ = 0;
  std::size_t size_ = 0;
};

}  // namespace tovrel::site
