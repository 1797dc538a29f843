/*
 * read_exact fills a buffer through repeated read_some calls; MemorySource serves read_some by
 * copying from its span and advancing a position.
 */
#include "platform/io/byte_source.h"

#include <algorithm>
#include <cstring>

namespace platform {

Expected<void, IoError> read_exact(ByteSource& source, std::span<std::uint8_t> dst) {
  while (!dst.empty()) {
    std::size_t got = TRY(source.read_some(dst));
    // A zero with room still left means the input ended early.
    if (got == 0) return Unexpected(IoError::unexpected_eof());
    dst = dst.subspan(got);
  }
  return {};
}

Expected<std::size_t, IoError> MemorySource::read_some(std::span<std::uint8_t> dst) {
  std::size_t n = std::min(dst.size(), remaining());
  if (n != 0) std::memcpy(dst.data(), bytes_.data() + position_, n);
  position_ += n;
  return n;
}

}  // namespace platform
