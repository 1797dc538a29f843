// The quick MessagePack decoder of json_value.cc and tree_value.cc: one
// recursive pass over a byte span, building a JSON value into a target (a
// json::Json, or a place of a json::Tree). Every failure or unusual case
// returns false and leaves the answer to the streaming reader, so this
// decoder needs no error texts of its own: it only has to build exactly the
// value the reader would build whenever it succeeds.
//
// A target provides, for its Value type:
//   set_null, set_boolean, set_unsigned, set_signed, set_real, set_string
//   Value* begin_array(Value&, count)   the count elements, to fill in order
//   Object begin_object(Value&, count)  with contains(key), add(key) -> Value&
//                                       and has_repeated_key()
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/text/utf8.h"

namespace platform::msgpack {

template <typename Target>
class SpanDecoder {
 public:
  using Value = typename Target::Value;

  SpanDecoder(std::span<const std::uint8_t> bytes, Target& target)
      : at_(bytes.data()), end_(bytes.data() + bytes.size()), target_(target) {}

  bool value(Value& out, std::size_t depth) {
    if (at_ == end_) return false;
    const std::uint8_t marker = *at_++;
    if (marker <= 0x7f) {
      target_.set_unsigned(out, marker);
      return true;
    }
    if (marker >= 0xe0) {
      target_.set_signed(out, static_cast<std::int8_t>(marker));
      return true;
    }
    if (marker <= 0x8f) return map(out, marker - 0x80u, depth);
    if (marker <= 0x9f) return array(out, marker - 0x90u, depth);
    if (marker <= 0xbf) return string(out, marker - 0xa0u);
    switch (marker) {
      case 0xc0: target_.set_null(out); return true;
      case 0xc2: target_.set_boolean(out, false); return true;
      case 0xc3: target_.set_boolean(out, true); return true;
      case 0xca: {
        std::uint64_t bits = 0;
        if (!big_endian(4, bits)) return false;
        finite_or_null(out, std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
        return true;
      }
      case 0xcb: {
        std::uint64_t bits = 0;
        if (!big_endian(8, bits)) return false;
        finite_or_null(out, std::bit_cast<double>(bits));
        return true;
      }
      case 0xcc: case 0xcd: case 0xce: case 0xcf: {
        std::uint64_t number = 0;
        if (!big_endian(std::size_t{1} << (marker - 0xcc), number)) return false;
        target_.set_unsigned(out, number);
        return true;
      }
      case 0xd0: case 0xd1: case 0xd2: case 0xd3: {
        const std::size_t width = std::size_t{1} << (marker - 0xd0);
        std::uint64_t raw = 0;
        if (!big_endian(width, raw)) return false;
        const unsigned shift = static_cast<unsigned>(64 - 8 * width);
        const auto number = static_cast<std::int64_t>(raw << shift) >> shift;
        // A non-negative value is unsigned whatever its encoding.
        if (number >= 0) target_.set_unsigned(out, static_cast<std::uint64_t>(number));
        else target_.set_signed(out, number);
        return true;
      }
      case 0xd9: case 0xda: case 0xdb: {
        std::uint64_t length = 0;
        return big_endian(std::size_t{1} << (marker - 0xd9), length) && string(out, length);
      }
      case 0xdc: case 0xdd: {
        std::uint64_t count = 0;
        return big_endian(marker == 0xdc ? 2 : 4, count) && array(out, count, depth);
      }
      case 0xde: case 0xdf: {
        std::uint64_t count = 0;
        return big_endian(marker == 0xde ? 2 : 4, count) && map(out, count, depth);
      }
      default: return false;  // bin, ext and the reserved marker
    }
  }

 private:
  // Deeper values are rare; the streaming reader, with its explicit stack and
  // its depth limit, takes them.
  static constexpr std::size_t kDeepest = 64;
  // Maps up to this size look for a repeated key member by member; larger ones
  // sort their keys once.
  static constexpr std::size_t kScannedMap = 16;

  std::size_t remaining() const { return static_cast<std::size_t>(end_ - at_); }

  bool big_endian(std::size_t width, std::uint64_t& number) {
    if (remaining() < width) return false;
    number = 0;
    for (std::size_t i = 0; i < width; ++i) number = (number << 8) | at_[i];
    at_ += width;
    return true;
  }

  void finite_or_null(Value& out, double real) {
    if (std::isfinite(real)) target_.set_real(out, real);
    else target_.set_null(out);
  }

  // The next `length` bytes as text, when they are valid UTF-8.
  bool text(std::uint64_t length, std::string_view& view) {
    if (remaining() < length) return false;
    view = std::string_view(reinterpret_cast<const char*>(at_), static_cast<std::size_t>(length));
    at_ += length;
    bool ascii = true;
    for (char c : view) ascii &= static_cast<unsigned char>(c) < 0x80;
    return ascii || platform::text::is_valid_utf8(view);
  }

  bool string(Value& out, std::uint64_t length) {
    std::string_view view;
    if (!text(length, view)) return false;
    target_.set_string(out, view);
    return true;
  }

  bool array(Value& out, std::uint64_t count, std::size_t depth) {
    // Every element takes at least one byte.
    if (depth >= kDeepest || count > remaining()) return false;
    Value* elements = target_.begin_array(out, static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
      if (!value(elements[i], depth + 1)) return false;
    }
    return true;
  }

  bool map(Value& out, std::uint64_t count, std::size_t depth) {
    // Every entry takes at least two bytes.
    if (depth >= kDeepest || count > remaining() / 2) return false;
    auto object = target_.begin_object(out, static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
      std::string_view key;
      if (!map_key(key)) return false;
      if (count <= kScannedMap && object.contains(key)) return false;
      if (!value(object.add(key), depth + 1)) return false;
    }
    return count <= kScannedMap || !object.has_repeated_key();
  }

  bool map_key(std::string_view& key) {
    if (at_ == end_) return false;
    const std::uint8_t marker = *at_++;
    std::uint64_t length = 0;
    if (marker >= 0xa0 && marker <= 0xbf) {
      length = marker - 0xa0u;
    } else if (marker >= 0xd9 && marker <= 0xdb) {
      if (!big_endian(std::size_t{1} << (marker - 0xd9), length)) return false;
    } else {
      return false;
    }
    return text(length, key);
  }

  const std::uint8_t* at_;
  const std::uint8_t* end_;
  Target& target_;
};

// Whether any key repeats, for maps too large to scan member by member.
inline bool repeats(std::vector<std::string_view> keys) {
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

}  // namespace platform::msgpack
