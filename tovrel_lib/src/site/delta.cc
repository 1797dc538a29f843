#include "tovrel_lib/src/site/delta.h"

#include <cstring>
#include <new>
#include <utility>

#include "platform/vcdiff/vcdiff.h"

namespace tovrel::site {

std::uint32_t delta_output_capacity(std::uint64_t delta_length, std::uint64_t source_length) {
  // Unsigned arithmetic wraps modulo 2^64, and 2^32 divides 2^64, so the
  // final cast leaves exactly the sum's double modulo 2^32.
  return static_cast<std::uint32_t>(2 * (delta_length + source_length));
}

DeltaChain::DeltaChain(std::span<const std::uint8_t> basis) {
  reserve(buffers_[0], basis.size());
  if (!basis.empty()) std::memcpy(buffers_[0].data.get(), basis.data(), basis.size());
  size_ = basis.size();
}

void DeltaChain::reserve(Buffer& buffer, std::size_t capacity) {
  // One byte at least: the decoder refuses a null output buffer, and a
  // capacity of 0 must still be judged by the delta's own output size.
  capacity = std::max<std::size_t>(capacity, 1);
  if (buffer.capacity >= capacity) return;
  // Every byte the decoder reports as produced is written first, so the
  // buffer needs no clearing.
  buffer.data = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  buffer.capacity = capacity;
}

platform::Expected<void, std::string> DeltaChain::apply(std::span<const std::uint8_t> delta) {
  std::uint32_t capacity = delta_output_capacity(delta.size(), size_);
  Buffer& output = buffers_[1 - active_];
  try {
    reserve(output, capacity);
  } catch (const std::bad_alloc&) {
    return platform::Unexpected(std::string("VCDIFF decoding failed: cannot allocate the output buffer"));
  }
  auto produced = platform::vcdiff::decode_into(delta, current(), output.data.get(), capacity);
  if (!produced.has_value()) return platform::Unexpected(std::move(produced.error()));
  active_ = 1 - active_;
  size_ = *produced;
  return {};
}

}  // namespace tovrel::site
