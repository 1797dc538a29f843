// A streaming pull reader for MessagePack (https://msgpack.org/).
//
// The reader pulls bytes from a ByteSource (memory, file or decompressing
// stream) through a small internal buffer and never holds more of the input
// than that. next() reads one item's header: the marker and, for scalars, the
// value; for str/bin/ext the payload length; for arrays and maps the element
// count. The caller then reads a str/bin/ext payload with read_text() /
// read_bytes() / skip_payload(), or walks a container's elements with further
// next() calls, bracketing each container it enters with enter()/leave() so
// that nesting is limited: the outermost container is depth 1, and entering a
// container at depth 1024 fails with "depth limit exceeded" (1023 nested
// levels are accepted).
//
// skip() discards a whole item (including nested content) whose header was
// just read by next(); it applies the same depth limit.
//
// Wire format (all multi-byte numbers big-endian):
//   0x00..0x7f positive fixint    0x80..0x8f fixmap (n entries)
//   0x90..0x9f fixarray           0xa0..0xbf fixstr (n bytes)
//   0xc0 nil  0xc1 reserved (never valid)  0xc2 false  0xc3 true
//   0xc4..0xc6 bin 8/16/32: length, bytes
//   0xc7..0xc9 ext 8/16/32: length, type (int8), bytes
//   0xca float 32  0xcb float 64
//   0xcc..0xcf uint 8/16/32/64    0xd0..0xd3 int 8/16/32/64
//   0xd4..0xd8 fixext 1/2/4/8/16: type (int8), bytes
//   0xd9..0xdb str 8/16/32: length, bytes
//   0xdc/0xdd array 16/32: count  0xde/0xdf map 16/32: count
//   0xe0..0xff negative fixint (-32..-1)
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/core/expected.h"
#include "platform/io/byte_source.h"
#include "platform/msgpack/decode_error.h"
#include "platform/msgpack/small_uint_run.h"

namespace platform::msgpack {

inline constexpr std::size_t kMaxDepth = 1024;

// One item header as read by Reader::next().
struct Item {
  enum class Type { Nil, Bool, UInt, NegInt, Float32, Float64, Str, Bin, Array, Map, Ext };

  Type type = Type::Nil;
  std::uint8_t marker = 0;   // the first byte of the item
  bool boolean = false;      // Bool
  std::uint64_t uint = 0;    // UInt: the value (also for signed encodings holding a non-negative value)
  std::int64_t sint = 0;     // NegInt: the (negative) value
  double real = 0;           // Float32 (widened) and Float64
  std::uint32_t length = 0;  // Str, Bin, Ext: payload bytes; Array: elements; Map: entries
  std::int8_t ext_type = 0;  // Ext

  // True when the encoding was one of the signed forms (negative fixint,
  // int 8/16/32/64), even if the value is not negative.
  bool signed_encoding = false;

  bool is_integer() const { return type == Type::UInt || type == Type::NegInt; }
};

// The marker's name as MessagePack's type table calls it, in debug form:
// FixPos(5), FixNeg(-1), Null, True, False, U8..U64, I8..I64, F32, F64,
// FixStr(3), Str8..Str32, Bin8..Bin32, FixArray(2), Array16, Array32,
// FixMap(1), Map16, Map32, FixExt1..FixExt16, Ext8..Ext32, Reserved.
std::string marker_debug_name(std::uint8_t marker);

// What an item is, in the words of "invalid type: <this>, expected ...":
// "unit value" (nil), "boolean `true`", "integer `5`", "integer `-5`",
// "floating point `1.5`", "string \"abc\"" (a str whose payload the caller
// has read; pass it), "byte array", "sequence", "map", "newtype struct" (ext).
std::string describe_unexpected(const Item& item, const std::string* text = nullptr);

class Reader {
 public:
  explicit Reader(ByteSource& source);

  // Reads the next item header. A stream that ends or fails here gives
  // IoMarker; one that ends inside the header's value or length gives IoData;
  // the reserved byte 0xc1 gives WrongMarker.
  Expected<Item, DecodeError> next();

  // Reads a Str or Bin payload of `length` bytes as UTF-8 text; bytes that are
  // not valid UTF-8 give Utf8 with the UTF-8 error's text, e.g. "invalid
  // utf-8 sequence of 1 bytes from index 3" or "incomplete utf-8 byte
  // sequence from index 3".
  Expected<std::string, DecodeError> read_text(std::uint32_t length);
  // Reads a payload of `length` bytes as they are.
  Expected<std::vector<std::uint8_t>, DecodeError> read_bytes(std::uint32_t length);
  Expected<void, DecodeError> skip_payload(std::uint32_t length);

  // Shortcuts for hot loops over simple items (big tables of small integers
  // and short arrays). Each looks only at bytes already buffered: when the
  // next item is of the kind it handles and lies wholly in the buffer, it
  // consumes the item and returns its value; otherwise it consumes nothing
  // and returns nullopt, and the caller reads the item the general way,
  // which then gives the same value or the error. No shortcut ever fails.
  //
  // An integer in an unsigned encoding (positive fixint, uint 8/16/32/64)
  // whose value is at most `max`.
  std::optional<std::uint64_t> next_buffered_unsigned(std::uint64_t max);
  // The element count of an array header (fixarray, array 16/32).
  std::optional<std::uint32_t> next_buffered_array();
  // Up to out.size() consecutive integers as next_buffered_unsigned() takes
  // them, stopping at the first one it cannot take; returns how many it took.
  std::size_t next_buffered_unsigned_run(std::span<std::uint64_t> out, std::uint64_t max);
  // A fixarray of exactly `count` (1 to 8) integers from 0 to 255, each a
  // positive fixint or a uint 8: their values as the bytes of one word, the
  // first element its most significant byte. It looks only while the buffer
  // holds the longest such array (2 * count + 1 bytes), and decides without
  // a branch per element, so that tables of millions of small keys read fast.
  std::optional<std::uint64_t> next_buffered_byte_array(std::size_t count);
  // A fixarray of exactly out.size() (1 to 15) integers in unsigned
  // encodings, element i at most max[i]: fills `out` and returns true, or
  // returns false having consumed nothing.
  bool next_buffered_unsigned_tuple(std::span<std::uint64_t> out, std::span<const std::uint64_t> max);

  // Discards the rest of an item whose header next() just returned.
  Expected<void, DecodeError> skip(const Item& item);

  // Depth bookkeeping for containers the caller walks itself.
  Expected<void, DecodeError> enter() {
    if (depth_ + 1 >= kMaxDepth) return Unexpected(DecodeError::depth_limit());
    ++depth_;
    return {};
  }
  void leave() {
    if (depth_ > 0) --depth_;
  }
  std::size_t depth() const { return depth_; }

 private:
  // Refills the empty buffer; false at the end of the input.
  Expected<bool, IoError> refill();
  // Copies exactly n bytes into dst; a short or failed read is IoMarker when
  // `marker` is set, else IoData.
  Expected<void, DecodeError> fill_exact(std::uint8_t* dst, std::size_t n, bool marker);
  // A big-endian unsigned integer of `width` bytes (1, 2, 4 or 8).
  Expected<std::uint64_t, DecodeError> read_big_endian(std::size_t width);
  // Hands the next `length` payload bytes to sink(const std::uint8_t*, size)
  // piece by piece, as the buffer holds them.
  template <typename Sink>
  Expected<void, DecodeError> consume(std::size_t length, Sink&& sink);

  // A big-endian unsigned integer of `width` bytes at buffer_[at].
  std::uint64_t buffered_big_endian(std::size_t at, std::size_t width) const {
    const std::uint8_t* bytes = buffer_.data() + at;
    switch (width) {
      case 1: return bytes[0];
      case 2: return std::uint64_t{bytes[0]} << 8 | bytes[1];
      case 4: {
        std::uint32_t value;
        std::memcpy(&value, bytes, sizeof value);
        return std::endian::native == std::endian::little ? __builtin_bswap32(value) : value;
      }
      case 8: {
        std::uint64_t value;
        std::memcpy(&value, bytes, sizeof value);
        return std::endian::native == std::endian::little ? __builtin_bswap64(value) : value;
      }
      default: {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) value = (value << 8) | bytes[i];
        return value;
      }
    }
  }

  ByteSource& source_;
  std::array<std::uint8_t, 8192> buffer_;  // not zeroed: only bytes that were read are used
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::size_t depth_ = 0;
  // Whether next_buffered_byte_array(8) may decode its eight elements at once.
  const bool eight_at_once_ = can_decode_eight_small_uints();
};

// RAII depth guard: enter() in a factory, leave() in the destructor.
class DepthGuard {
 public:
  static Expected<DepthGuard, DecodeError> enter(Reader& reader) {
    TRY(reader.enter());
    return DepthGuard(reader);
  }
  DepthGuard(DepthGuard&& other) noexcept : reader_(other.reader_) { other.reader_ = nullptr; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  DepthGuard& operator=(DepthGuard&&) = delete;
  ~DepthGuard() {
    if (reader_ != nullptr) reader_->leave();
  }

 private:
  explicit DepthGuard(Reader& reader) : reader_(&reader) {}
  Reader* reader_;
};

// The markers the shortcuts recognise (see the wire format above).
namespace wire {
inline constexpr std::uint8_t kPositiveFixintMax = 0x7f;
inline constexpr std::uint8_t kFixarrayFirst = 0x90;
inline constexpr std::uint8_t kFixarrayLast = 0x9f;
inline constexpr std::uint8_t kUint8 = 0xcc;
inline constexpr std::uint8_t kUint64 = 0xcf;
inline constexpr std::uint8_t kArray16 = 0xdc;
inline constexpr std::uint8_t kArray32 = 0xdd;
}  // namespace wire

inline std::optional<std::uint64_t> Reader::next_buffered_unsigned(std::uint64_t max) {
  if (begin_ == end_) return std::nullopt;
  const std::uint8_t marker = buffer_[begin_];
  if (marker <= wire::kPositiveFixintMax) {
    if (marker > max) return std::nullopt;
    ++begin_;
    return marker;
  }
  if (marker < wire::kUint8 || marker > wire::kUint64) return std::nullopt;
  const std::size_t width = std::size_t{1} << (marker - wire::kUint8);
  if (end_ - begin_ <= width) return std::nullopt;
  const std::uint64_t value = buffered_big_endian(begin_ + 1, width);
  if (value > max) return std::nullopt;
  begin_ += 1 + width;
  return value;
}

inline std::size_t Reader::next_buffered_unsigned_run(std::span<std::uint64_t> out, std::uint64_t max) {
  // The position stays in a local until the end, so that the loop keeps it
  // in a register.
  std::size_t at = begin_;
  std::size_t taken = 0;
  for (; taken < out.size() && at != end_; ++taken) {
    const std::uint8_t marker = buffer_[at];
    std::uint64_t value = marker;
    std::size_t size = 1;
    if (marker > wire::kPositiveFixintMax) {
      if (marker < wire::kUint8 || marker > wire::kUint64) break;
      const std::size_t width = std::size_t{1} << (marker - wire::kUint8);
      if (end_ - at <= width) break;
      value = buffered_big_endian(at + 1, width);
      size = 1 + width;
    }
    if (value > max) break;
    out[taken] = value;
    at += size;
  }
  begin_ = at;
  return taken;
}

inline std::optional<std::uint64_t> Reader::next_buffered_byte_array(std::size_t count) {
  if (end_ - begin_ < 2 * count + 1 || buffer_[begin_] != wire::kFixarrayFirst + count) return std::nullopt;
  if (count == 8 && eight_at_once_) {
    std::size_t length = 0;
    if (std::optional<std::uint64_t> word = decode_eight_small_uints(buffer_.data() + begin_ + 1, length)) {
      begin_ += 1 + length;
      return __builtin_bswap64(*word);  // the first element the most significant byte
    }
  }
  const std::uint8_t* at = buffer_.data() + begin_ + 1;
  std::uint64_t word = 0;
  // Every marker that is not a uint 8 is the element itself, which must be a
  // positive fixint: their bits together must lie below 0x80.
  unsigned one_byte_elements = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned marker = at[0];
    const bool wide = marker == wire::kUint8;
    word = word << 8 | (wide ? at[1] : marker);
    one_byte_elements |= wide ? 0 : marker;
    at += 1 + static_cast<std::size_t>(wide);
  }
  if (one_byte_elements > wire::kPositiveFixintMax) return std::nullopt;
  begin_ = static_cast<std::size_t>(at - buffer_.data());
  return word;
}

inline bool Reader::next_buffered_unsigned_tuple(std::span<std::uint64_t> out, std::span<const std::uint64_t> max) {
  if (begin_ == end_ || buffer_[begin_] != wire::kFixarrayFirst + out.size()) return false;
  std::size_t at = begin_ + 1;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (at == end_) return false;
    const std::uint8_t marker = buffer_[at];
    std::uint64_t value = marker;
    std::size_t size = 1;
    if (marker > wire::kPositiveFixintMax) {
      if (marker < wire::kUint8 || marker > wire::kUint64) return false;
      const std::size_t width = std::size_t{1} << (marker - wire::kUint8);
      if (end_ - at <= width) return false;
      value = buffered_big_endian(at + 1, width);
      size = 1 + width;
    }
    if (value > max[i]) return false;
    out[i] = value;
    at += size;
  }
  begin_ = at;
  return true;
}

inline std::optional<std::uint32_t> Reader::next_buffered_array() {
  if (begin_ == end_) return std::nullopt;
  const std::uint8_t marker = buffer_[begin_];
  if (marker >= wire::kFixarrayFirst && marker <= wire::kFixarrayLast) {
    ++begin_;
    return static_cast<std::uint32_t>(marker - wire::kFixarrayFirst);
  }
  if (marker != wire::kArray16 && marker != wire::kArray32) return std::nullopt;
  const std::size_t width = marker == wire::kArray16 ? 2 : 4;
  if (end_ - begin_ <= width) return std::nullopt;
  const auto count = static_cast<std::uint32_t>(buffered_big_endian(begin_ + 1, width));
  begin_ += 1 + width;
  return count;
}

}  // namespace platform::msgpack
