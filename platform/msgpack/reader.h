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
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/expected.h"
#include "platform/io/byte_source.h"
#include "platform/msgpack/decode_error.h"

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
  bool is_text_like() const { return type == Type::Str || type == Type::Bin; }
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

  // Discards the rest of an item whose header next() just returned.
  Expected<void, DecodeError> skip(const Item& item);

  // Depth bookkeeping for containers the caller walks itself.
  Expected<void, DecodeError> enter();
  void leave();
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

  ByteSource& source_;
  std::array<std::uint8_t, 8192> buffer_;  // not zeroed: only bytes that were read are used
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::size_t depth_ = 0;
};

// RAII depth guard: enter() in a factory, leave() in the destructor.
class DepthGuard {
 public:
  static Expected<DepthGuard, DecodeError> enter(Reader& reader);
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

}  // namespace platform::msgpack
