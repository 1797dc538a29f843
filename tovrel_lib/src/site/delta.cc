#include "tovrel_lib/src/site/delta.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

extern "C" {
#include "xdelta3.h"
}

namespace tovrel::site {

namespace {

constexpr std::uint64_t kMaxBufferSize = std::numeric_limits<usize_t>::max();

// xdelta3 returns one of its own codes (which xd3_strerror names) or an errno
// value; ENOSPC means the result does not fit in the output capacity.
std::string describe(int code) {
  std::string text = "VCDIFF decoding failed: ";
  if (const char* name = xd3_strerror(code)) return text + name;
  if (code == ENOSPC) return text + "the output does not fit in the space given";
  return text + std::strerror(code);
}

}  // namespace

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
  if (delta.empty()) return platform::Unexpected(std::string("VCDIFF decoding failed: empty delta"));
  if (delta.size() > kMaxBufferSize || size_ > kMaxBufferSize) {
    return platform::Unexpected(std::string("VCDIFF decoding failed: input larger than 4 GiB"));
  }
  std::uint32_t capacity = delta_output_capacity(delta.size(), size_);
  Buffer& output = buffers_[1 - active_];
  try {
    reserve(output, capacity);
  } catch (const std::bad_alloc&) {
    return platform::Unexpected(std::string("VCDIFF decoding failed: cannot allocate the output buffer"));
  }

  // The decoder takes "no source" as a null pointer.
  const std::uint8_t* source = size_ == 0 ? nullptr : buffers_[active_].data.get();
  usize_t produced = 0;
  int code = xd3_decode_memory(delta.data(), static_cast<usize_t>(delta.size()), source,
                               static_cast<usize_t>(size_), output.data.get(), &produced, capacity, 0);
  if (code != 0) return platform::Unexpected(describe(code));
  active_ = 1 - active_;
  size_ = produced;
  return {};
}

}  // namespace tovrel::site
