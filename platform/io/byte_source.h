// Sequential byte sources that the streaming readers (MessagePack, Zstandard)
// pull from: a memory span, an open file, or a decompressing stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/core/expected.h"
#include "platform/io/io_error.h"

namespace platform {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to dst.size() bytes into dst; returns how many were read, 0 only
  // at the end of the input (or when dst is empty).
  virtual Expected<std::size_t, IoError> read_some(std::span<std::uint8_t> dst) = 0;
};

// Fills dst completely; running out of input first is IoError::unexpected_eof().
Expected<void, IoError> read_exact(ByteSource& source, std::span<std::uint8_t> dst);

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  Expected<std::size_t, IoError> read_some(std::span<std::uint8_t> dst) override;
  std::size_t remaining() const { return bytes_.size() - position_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace platform
