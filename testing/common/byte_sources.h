// Byte sources for tests of readers that pull from a platform::ByteSource:
// one that hands out a byte at a time, so that every read crosses a refill,
// and one that fails after its bytes, as a damaged file or a dropped stream
// does.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "platform/io/byte_source.h"

namespace testing_tools {

// Hands out its bytes one at a time, then reports the end.
class TrickleSource final : public platform::ByteSource {
 public:
  explicit TrickleSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  platform::Expected<std::size_t, platform::IoError> read_some(std::span<std::uint8_t> dst) override {
    if (dst.empty() || position_ == bytes_.size()) return std::size_t{0};
    dst[0] = bytes_[position_++];
    return std::size_t{1};
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// Gives its bytes, at most `most_per_read` a read, then fails every further
// read with `error`.
class FailingSource final : public platform::ByteSource {
 public:
  FailingSource(std::vector<std::uint8_t> bytes, platform::IoError error,
                std::size_t most_per_read = std::numeric_limits<std::size_t>::max())
      : bytes_(std::move(bytes)), error_(std::move(error)), most_per_read_(most_per_read) {}
  platform::Expected<std::size_t, platform::IoError> read_some(std::span<std::uint8_t> dst) override {
    if (position_ == bytes_.size()) return platform::Unexpected(error_);
    const std::size_t n = std::min({dst.size(), bytes_.size() - position_, most_per_read_});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), n, dst.begin());
    position_ += n;
    return n;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  platform::IoError error_;
  std::size_t most_per_read_;
  std::size_t position_ = 0;
};

}  // namespace testing_tools
