// Cryptographically strong random numbers for values that must not be
// guessed (page tokens).
//
// Each thread owns one ChaCha20 keystream generator, keyed on first use with
// 32 bytes from the operating system (getrandom(2), or /dev/urandom where
// that call is unavailable); values are consecutive 32-bit words of the
// keystream. No lock is taken: threads never share a generator.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/core/expected.h"

namespace platform::random {

// Fills `size` bytes at `out` from the operating system's entropy source.
// Fails with the system's description when no source can be read.
Expected<void, std::string> fill_from_os(void* out, std::size_t size);

// The ChaCha20 block function (20 rounds, 256-bit key, 32-bit block counter,
// 96-bit nonce) run as a stream of 32-bit words.
class ChaCha20Stream {
 public:
  static constexpr std::size_t kKeyWords = 8;
  static constexpr std::size_t kNonceWords = 3;
  static constexpr std::size_t kBlockWords = 16;

  ChaCha20Stream(const std::array<std::uint32_t, kKeyWords>& key, const std::array<std::uint32_t, kNonceWords>& nonce,
                 std::uint32_t counter = 0);

  // The next word of the keystream (words of one block in order, then the
  // next block). When the 32-bit block counter wraps, the nonce's first word
  // is advanced so that no block repeats.
  std::uint32_t next();

  // One block for the given state words, as the block function defines it.
  static std::array<std::uint32_t, kBlockWords> block(const std::array<std::uint32_t, kKeyWords>& key,
                                                      std::uint32_t counter,
                                                      const std::array<std::uint32_t, kNonceWords>& nonce);

 private:
  void refill();

  std::array<std::uint32_t, kKeyWords> key_;
  std::array<std::uint32_t, kNonceWords> nonce_;
  std::uint32_t counter_;
  std::array<std::uint32_t, kBlockWords> buffer_{};
  std::size_t used_ = kBlockWords;
};

// A 32-bit value from the calling thread's OS-seeded generator. If the
// operating system gives no entropy at all the process stops with a message
// rather than hand out predictable values.
std::uint32_t thread_u32();

}  // namespace platform::random
