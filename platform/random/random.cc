/*
 * Hands out per-thread random words from a ChaCha20 keystream seeded by the operating system.
 * fill_from_os asks getrandom for bytes and falls back to /dev/urandom when that call is missing.
 * seeded_stream uses it for the key and nonce and aborts when it fails. ChaCha20Stream computes
 * one 16-word block into its buffer, returns the words in order and advances the counter per
 * block. thread_u32 creates the stream lazily in a thread_local slot, so the first call on each
 * thread does the seeding.
 */
#include "platform/random/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace platform::random {
namespace {

// "expand 32-byte k" as four little-endian words: the block's first row.
constexpr std::array<std::uint32_t, 4> kSigma = {0x61707865u, 0x3320646eu, 0x79622d32u, 0x6b206574u};
constexpr int kDoubleRounds = 10;

// bits is only ever 7, 8, 12 or 16 here, so neither shift reaches 32.
constexpr std::uint32_t rotl(std::uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

inline void quarter_round(std::array<std::uint32_t, 16>& x, int a, int b, int c, int d) {
  x[a] += x[b]; x[d] ^= x[a]; x[d] = rotl(x[d], 16);
  x[c] += x[d]; x[b] ^= x[c]; x[b] = rotl(x[b], 12);
  x[a] += x[b]; x[d] ^= x[a]; x[d] = rotl(x[d], 8);
  x[c] += x[d]; x[b] ^= x[c]; x[b] = rotl(x[b], 7);
}

std::string os_error_text(int error) { return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")"; }

// Keeps reading until size bytes arrive, since read may return fewer. EINTR retries, and end of
// file is reported as EIO because errno is not set then.
Expected<void, std::string> fill_from_urandom(unsigned char* out, std::size_t size) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Unexpected(os_error_text(errno));
  while (size > 0) {
    ssize_t got = ::read(fd, out, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      int error = got < 0 ? errno : EIO;
      ::close(fd);
      return Unexpected(os_error_text(error));
    }
    out += got;
    size -= static_cast<std::size_t>(got);
  }
  ::close(fd);
  return {};
}

ChaCha20Stream seeded_stream() {
  std::array<std::uint32_t, ChaCha20Stream::kKeyWords> key{};
  std::array<std::uint32_t, ChaCha20Stream::kNonceWords> nonce{};
  // The nonce is filled only if the key fill succeeded, so filled holds the first failure.
  auto filled = fill_from_os(key.data(), sizeof(key));
  if (filled) filled = fill_from_os(nonce.data(), sizeof(nonce));
  if (!filled) {
    std::fprintf(stderr, "no entropy from the operating system for the random generator: %s\n",
                 filled.error().c_str());
    std::abort();
  }
  ChaCha20Stream stream(key, nonce);
  // Wipe the seed's copies on the stack; the stream keeps its own.
  std::memset(key.data(), 0, sizeof(key));
  return stream;
}

}  // namespace

Expected<void, std::string> fill_from_os(void* out, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(out);
  while (size > 0) {
    // getrandom may return fewer bytes than asked or be interrupted, so the loop advances by what
    // it got. ENOSYS means the call is missing, and the remaining bytes come from /dev/urandom.
    ssize_t got = ::getrandom(bytes, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSYS) return fill_from_urandom(bytes, size);
      return Unexpected(os_error_text(errno));
    }
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return {};
}

ChaCha20Stream::ChaCha20Stream(const std::array<std::uint32_t, kKeyWords>& key,
                               const std::array<std::uint32_t, kNonceWords>& nonce, std::uint32_t counter)
    : key_(key), nonce_(nonce), counter_(counter) {}

std::array<std::uint32_t, ChaCha20Stream::kBlockWords> ChaCha20Stream::block(
    const std::array<std::uint32_t, kKeyWords>& key, std::uint32_t counter,
    const std::array<std::uint32_t, kNonceWords>& nonce) {
  // State rows: constants, key (two rows), counter and nonce.
  std::array<std::uint32_t, kBlockWords> state{};
  for (std::size_t i = 0; i < 4; ++i) state[i] = kSigma[i];
  for (std::size_t i = 0; i < kKeyWords; ++i) state[4 + i] = key[i];
  state[12] = counter;
  for (std::size_t i = 0; i < kNonceWords; ++i) state[13 + i] = nonce[i];

  std::array<std::uint32_t, kBlockWords> x = state;
  for (int round = 0; round < kDoubleRounds; ++round) {
    quarter_round(x, 0, 4, 8, 12);  // columns
    quarter_round(x, 1, 5, 9, 13);
    quarter_round(x, 2, 6, 10, 14);
    quarter_round(x, 3, 7, 11, 15);
    quarter_round(x, 0, 5, 10, 15);  // diagonals
    quarter_round(x, 1, 6, 11, 12);
    quarter_round(x, 2, 7, 8, 13);
    quarter_round(x, 3, 4, 9, 14);
  }
  for (std::size_t i = 0; i < kBlockWords; ++i) x[i] += state[i];
  return x;
}

void ChaCha20Stream::refill() {
  buffer_ = block(key_, counter_, nonce_);
  used_ = 0;
  // Prepares the next block. When the 32-bit counter wraps from 0xffffffff to 0, nonce word 0 is
  // incremented, so the following block uses counter 0 with a new nonce.
  if (++counter_ == 0) ++nonce_[0];
}

std::uint32_t ChaCha20Stream::next() {
  // used_ starts at kBlockWords, so the first call computes a block before it returns word 0.
  if (used_ == kBlockWords) refill();
  return buffer_[used_++];
}

std::uint32_t thread_u32() {
  thread_local std::optional<ChaCha20Stream> stream;
  if (!stream) stream.emplace(seeded_stream());
  return stream->next();
}

}  // namespace platform::random
