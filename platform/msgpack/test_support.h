// Fixture helpers for the MessagePack reader's tests.
#pragma once

#define MSGPACK_NO_BOOST
#include <msgpack.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io/byte_source.h"
#include "platform/msgpack/decode_error.h"

namespace platform::msgpack::testing {

using Bytes = std::vector<std::uint8_t>;

// "c4-02-00-ff" or "c40200ff" -> bytes.
inline Bytes from_hex(std::string_view hex) {
  auto nibble = [](char c) -> std::uint8_t {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    return static_cast<std::uint8_t>(c - 'A' + 10);
  };
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == '-' || hex[i] == ' ') {
      ++i;
      continue;
    }
    bytes.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    i += 2;
  }
  return bytes;
}

// Encodes with an independent MessagePack writer: pack([](auto& p) { p.pack_array(2); ... }).
template <typename Write>
Bytes pack(Write write) {
  ::msgpack::sbuffer buffer;
  ::msgpack::packer<::msgpack::sbuffer> packer(buffer);
  write(packer);
  return Bytes(buffer.data(), buffer.data() + buffer.size());
}

// Hands out its bytes one at a time, so every read crosses a refill.
class TrickleSource final : public ByteSource {
 public:
  explicit TrickleSource(Bytes bytes) : bytes_(std::move(bytes)) {}
  Expected<std::size_t, IoError> read_some(std::span<std::uint8_t> dst) override {
    if (dst.empty() || position_ == bytes_.size()) return std::size_t{0};
    dst[0] = bytes_[position_++];
    return std::size_t{1};
  }

 private:
  Bytes bytes_;
  std::size_t position_ = 0;
};

// Gives its bytes, then fails every further read with `error`.
class FailingSource final : public ByteSource {
 public:
  FailingSource(Bytes bytes, IoError error) : bytes_(std::move(bytes)), error_(std::move(error)) {}
  Expected<std::size_t, IoError> read_some(std::span<std::uint8_t> dst) override {
    if (position_ == bytes_.size()) return Unexpected(error_);
    const std::size_t n = std::min(dst.size(), bytes_.size() - position_);
    std::memcpy(dst.data(), bytes_.data() + position_, n);
    position_ += n;
    return n;
  }

 private:
  Bytes bytes_;
  IoError error_;
  std::size_t position_ = 0;
};

// The message of a result expected to fail; a success reads as such, so a
// test that expected a failure fails instead of stopping the whole run.
template <typename Result>
std::string error_text(const Result& result) {
  return result.has_value() ? std::string("(no error)") : result.error().message();
}

// `depth` arrays of one element each, innermost holding nil.
inline Bytes nested_arrays(std::size_t depth) {
  Bytes bytes(depth, 0x91);
  bytes.push_back(0xc0);
  return bytes;
}

}  // namespace platform::msgpack::testing
