#include "platform/msgpack/small_uint_run.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace platform::msgpack {

#if defined(__x86_64__)

namespace {

constexpr std::uint8_t kUint8 = 0xcc;
constexpr std::uint64_t kLowBitOfEachByte = 0x0101010101010101ull;

// The bytes of `word` at the positions of the set bits of `kept` (8 bits),
// packed from the lowest byte up.
__attribute__((target("bmi2,popcnt"))) std::uint64_t pack_kept_bytes(std::uint64_t word, unsigned kept) {
  const std::uint64_t byte_mask = _pdep_u64(kept, kLowBitOfEachByte) * 0xff;
  return _pext_u64(word, byte_mask);
}

}  // namespace

bool can_decode_eight_small_uints() {
  static const bool supported = __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
  return supported;
}

__attribute__((target("bmi2,popcnt"))) std::optional<std::uint64_t> decode_eight_small_uints(const std::uint8_t* bytes,
                                                                                      std::size_t& length) {
  const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const auto markers = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(window, _mm_set1_epi8(static_cast<char>(kUint8)))));
  // Two 0xcc in a row: a uint 8 of value 0xcc (or no valid element at all).
  if ((markers & (markers << 1)) != 0) return std::nullopt;
  // Every other 0xcc is a marker, and every byte that is no marker is one
  // element's value: the elements end at the eighth of those.
  const unsigned values = ~markers & 0xffff;
  const unsigned eighth = _pdep_u32(0x80, values);
  if (eighth == 0) return std::nullopt;
  const unsigned taken = (eighth << 1) - 1;
  // A value that no marker precedes is a fixint, below 0x80.
  const unsigned one_byte = values & ~(markers << 1) & taken;
  const auto high = static_cast<unsigned>(_mm_movemask_epi8(window));
  if ((one_byte & high) != 0) return std::nullopt;
  length = static_cast<std::size_t>(std::countr_zero(eighth)) + 1;
  std::uint64_t low_half;
  std::uint64_t high_half;
  std::memcpy(&low_half, bytes, sizeof low_half);
  std::memcpy(&high_half, bytes + 8, sizeof high_half);
  const unsigned low_values = values & 0xff;
  const int in_low_half = std::popcount(low_values);
  std::uint64_t word = pack_kept_bytes(low_half, low_values);
  if (in_low_half < 8) word |= pack_kept_bytes(high_half, (values >> 8) & 0xff) << (8 * in_low_half);
  return word;
}

#else

bool can_decode_eight_small_uints() { return false; }

std::optional<std::uint64_t> decode_eight_small_uints(const std::uint8_t*, std::size_t&) { return std::nullopt; }

#endif

}  // namespace platform::msgpack
