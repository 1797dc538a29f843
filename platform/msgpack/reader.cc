/*
 * Implements the MessagePack pull reader. next() decodes one item header and takes the marker
 * straight from the buffer when it is already there; otherwise it goes through fill_exact and
 * refill to the ByteSource. Payload reads (read_text, read_bytes, skip_payload) all run through
 * consume, which hands bytes to a sink one buffered chunk at a time, so only the fixed buffer and
 * the result are held. Every method shares the begin_/end_ cursor and the depth counter. skip
 * walks nested containers without recursion and puts the depth back on failure.
 */
#include "platform/msgpack/reader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "platform/msgpack/display.h"
#include "platform/text/utf8.h"

namespace platform::msgpack {

namespace {

// Marker bytes and ranges of the wire format (see reader.h).
constexpr std::uint8_t kPositiveFixintMax = 0x7f;
// The fixmap, fixarray and fixstr ranges follow each other with no gaps. next() and
// marker_debug_name rely on this: once positive fixints are ruled out, they test only the upper
// end of each range.
constexpr std::uint8_t kFixmapFirst = 0x80;
constexpr std::uint8_t kFixmapLast = 0x8f;
constexpr std::uint8_t kFixarrayFirst = 0x90;
constexpr std::uint8_t kFixarrayLast = 0x9f;
constexpr std::uint8_t kFixstrFirst = 0xa0;
constexpr std::uint8_t kFixstrLast = 0xbf;
constexpr std::uint8_t kNil = 0xc0;
constexpr std::uint8_t kReserved = 0xc1;
constexpr std::uint8_t kFalse = 0xc2;
constexpr std::uint8_t kTrue = 0xc3;
constexpr std::uint8_t kBin8 = 0xc4;
constexpr std::uint8_t kBin16 = 0xc5;
constexpr std::uint8_t kBin32 = 0xc6;
constexpr std::uint8_t kExt8 = 0xc7;
constexpr std::uint8_t kExt16 = 0xc8;
constexpr std::uint8_t kExt32 = 0xc9;
constexpr std::uint8_t kFloat32 = 0xca;
constexpr std::uint8_t kFloat64 = 0xcb;
constexpr std::uint8_t kUint8 = 0xcc;
constexpr std::uint8_t kUint16 = 0xcd;
constexpr std::uint8_t kUint32 = 0xce;
constexpr std::uint8_t kUint64 = 0xcf;
constexpr std::uint8_t kInt8 = 0xd0;
constexpr std::uint8_t kInt16 = 0xd1;
constexpr std::uint8_t kInt32 = 0xd2;
constexpr std::uint8_t kInt64 = 0xd3;
constexpr std::uint8_t kFixext1 = 0xd4;
constexpr std::uint8_t kFixext2 = 0xd5;
constexpr std::uint8_t kFixext4 = 0xd6;
constexpr std::uint8_t kFixext8 = 0xd7;
constexpr std::uint8_t kFixext16 = 0xd8;
constexpr std::uint8_t kStr8 = 0xd9;
constexpr std::uint8_t kStr16 = 0xda;
constexpr std::uint8_t kStr32 = 0xdb;
constexpr std::uint8_t kArray16 = 0xdc;
constexpr std::uint8_t kArray32 = 0xdd;
constexpr std::uint8_t kMap16 = 0xde;
constexpr std::uint8_t kMap32 = 0xdf;
constexpr std::uint8_t kNegativeFixintFirst = 0xe0;

// Width in bytes of the length/count field that follows a marker.
std::size_t length_width(std::uint8_t marker) {
  // next() calls this only for the bin, ext and str 8/16/32 markers and the array and map 16/32
  // markers. Every 32-bit form falls to the default of 4.
  switch (marker) {
    case kBin8: case kExt8: case kStr8: return 1;
    case kBin16: case kExt16: case kStr16: case kArray16: case kMap16: return 2;
    default: return 4;
  }
}

// Large payloads are read into storage that grows with the bytes actually
// received, so a corrupt length cannot make the reader allocate gigabytes up
// front.
constexpr std::size_t kInitialPayloadReserve = 64 * 1024;

}  // namespace

// Once the fixint and fix ranges are handled, the markers left are 0xc0 to 0xdf, and they index
// kNames in wire order starting at Null. For example, 0xd9 gives index 25, which is Str8.
std::string marker_debug_name(std::uint8_t marker) {
  if (marker <= kPositiveFixintMax) return "FixPos(" + std::to_string(marker) + ")";
  // Negative fixints are shown as signed values: 0xff gives FixNeg(-1).
  if (marker >= kNegativeFixintFirst) return "FixNeg(" + std::to_string(static_cast<std::int8_t>(marker)) + ")";
  if (marker <= kFixmapLast) return "FixMap(" + std::to_string(marker - kFixmapFirst) + ")";
  if (marker <= kFixarrayLast) return "FixArray(" + std::to_string(marker - kFixarrayFirst) + ")";
  if (marker <= kFixstrLast) return "FixStr(" + std::to_string(marker - kFixstrFirst) + ")";
  static constexpr const char* kNames[] = {
      "Null",    "Reserved", "False",    "True",     "Bin8",   "Bin16",   "Bin32",   "Ext8",
      "Ext16",   "Ext32",    "F32",      "F64",      "U8",     "U16",     "U32",     "U64",
      "I8",      "I16",      "I32",      "I64",      "FixExt1", "FixExt2", "FixExt4", "FixExt8",
      "FixExt16", "Str8",    "Str16",    "Str32",    "Array16", "Array32", "Map16",   "Map32"};
  return kNames[marker - kNil];
}

// A str is quoted only when the caller passes the payload it read; with a null pointer it is just
// "string".
std::string describe_unexpected(const Item& item, const std::string* text) {
  switch (item.type) {
    case Item::Type::Nil: return "unit value";
    case Item::Type::Bool: return item.boolean ? "boolean `true`" : "boolean `false`";
    case Item::Type::UInt: return "integer `" + std::to_string(item.uint) + "`";
    case Item::Type::NegInt: return "integer `" + std::to_string(item.sint) + "`";
    case Item::Type::Float32:
    case Item::Type::Float64: return "floating point `" + format_float(item.real) + "`";
    case Item::Type::Str: return text != nullptr ? "string " + quote_text(*text) : "string";
    case Item::Type::Bin: return "byte array";
    case Item::Type::Array: return "sequence";
    case Item::Type::Map: return "map";
    case Item::Type::Ext: return "newtype struct";
  }
  // No listed enumerator reaches this; a value outside the enum gets the nil wording.
  return "unit value";
}

Reader::Reader(ByteSource& source) : source_(source) {}

// Callers call this only once the buffer is empty, so the whole buffer goes to read_some and the
// cursor restarts at 0. A read of zero bytes is taken as the end of input.
Expected<bool, IoError> Reader::refill() {
  begin_ = 0;
  end_ = TRY(source_.read_some(buffer_));
  return end_ != 0;
}

// The marker flag chooses the error kind. A stream that ends exactly between items (IoMarker) can
// then be told apart from one that ends inside an item (IoData), and both end of input and source
// failures map to that kind.
Expected<void, DecodeError> Reader::fill_exact(std::uint8_t* dst, std::size_t n, bool marker) {
  auto fail = [marker](IoError io) {
    return Unexpected(marker ? DecodeError::io_marker(std::move(io)) : DecodeError::io_data(std::move(io)));
  };
  while (n > 0) {
    if (begin_ == end_) {
      auto more = refill();
      if (!more) return fail(std::move(more).error());
      if (!*more) return fail(IoError::unexpected_eof());
    }
    // A value split across two reads is put together by copying what is buffered, refilling, and
    // copying again.
    const std::size_t take = std::min(n, end_ - begin_);
    std::memcpy(dst, buffer_.data() + begin_, take);
    begin_ += take;
    dst += take;
    n -= take;
  }
  return {};
}

// Width is at most 8, the size of the local array. Bytes are folded most significant first, so
// 0x01, 0x02 gives 0x0102, whether they were already buffered or arrived across a refill.
Expected<std::uint64_t, DecodeError> Reader::read_big_endian(std::size_t width) {
  std::uint8_t bytes[8];
  if (end_ - begin_ >= width) {
    // Fast path: the value is already buffered.
    std::memcpy(bytes, buffer_.data() + begin_, width);
    begin_ += width;
  } else {
    TRY(fill_exact(bytes, width, false));
  }
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | bytes[i];
  return value;
}

Expected<Item, DecodeError> Reader::next() {
  Item item;
  if (begin_ != end_) {
    item.marker = buffer_[begin_++];  // fast path: the marker is buffered
  } else {
    // A failure here, before any byte of the item is read, is reported as IoMarker. This is how a
    // clean end of input between values shows up.
    TRY(fill_exact(&item.marker, 1, true));
  }
  const std::uint8_t marker = item.marker;

  if (marker <= kPositiveFixintMax) {
    item.type = Item::Type::UInt;
    item.uint = marker;
    return item;
  }
  if (marker >= kNegativeFixintFirst) {
    item.type = Item::Type::NegInt;
    // Casting through int8 turns 0xe0 to 0xff into -32 to -1.
    item.sint = static_cast<std::int8_t>(marker);
    item.signed_encoding = true;
    return item;
  }
  if (marker <= kFixmapLast) {
    item.type = Item::Type::Map;
    item.length = marker - kFixmapFirst;
    return item;
  }
  if (marker <= kFixarrayLast) {
    item.type = Item::Type::Array;
    item.length = marker - kFixarrayFirst;
    return item;
  }
  if (marker <= kFixstrLast) {
    item.type = Item::Type::Str;
    item.length = marker - kFixstrFirst;
    return item;
  }

  switch (marker) {
    case kNil: item.type = Item::Type::Nil; return item;
    case kReserved: return Unexpected(DecodeError::wrong_marker(marker_debug_name(marker)));
    case kFalse:
    case kTrue:
      item.type = Item::Type::Bool;
      item.boolean = marker == kTrue;
      return item;

    case kBin8: case kBin16: case kBin32:
      item.type = Item::Type::Bin;
      // Lengths and counts are stored in 32 bits, and length_width is at most 4 bytes, so the cast
      // loses nothing.
      item.length = static_cast<std::uint32_t>(TRY(read_big_endian(length_width(marker))));
      return item;
    case kStr8: case kStr16: case kStr32:
      item.type = Item::Type::Str;
      item.length = static_cast<std::uint32_t>(TRY(read_big_endian(length_width(marker))));
      return item;
    case kArray16: case kArray32:
      item.type = Item::Type::Array;
      item.length = static_cast<std::uint32_t>(TRY(read_big_endian(length_width(marker))));
      return item;
    case kMap16: case kMap32:
      item.type = Item::Type::Map;
      item.length = static_cast<std::uint32_t>(TRY(read_big_endian(length_width(marker))));
      return item;

    case kExt8: case kExt16: case kExt32:
      item.type = Item::Type::Ext;
      item.length = static_cast<std::uint32_t>(TRY(read_big_endian(length_width(marker))));
      // The ext type byte follows the length and is read as signed. The payload is left for the
      // caller.
      item.ext_type = static_cast<std::int8_t>(TRY(read_big_endian(1)));
      return item;
    case kFixext1: case kFixext2: case kFixext4: case kFixext8: case kFixext16:
      item.type = Item::Type::Ext;
      // Fixext markers follow each other, so the offset is the log2 of the payload size: 0xd6
      // gives 1 << 2, which is 4 bytes.
      item.length = 1u << (marker - kFixext1);
      item.ext_type = static_cast<std::int8_t>(TRY(read_big_endian(1)));
      return item;

    case kFloat32:
      item.type = Item::Type::Float32;
      // The 32 raw bits are reinterpreted as a float, which is then widened to double in
      // item.real.
      item.real = std::bit_cast<float>(static_cast<std::uint32_t>(TRY(read_big_endian(4))));
      return item;
    case kFloat64:
      item.type = Item::Type::Float64;
      item.real = std::bit_cast<double>(TRY(read_big_endian(8)));
      return item;

    case kUint8: case kUint16: case kUint32: case kUint64:
      item.type = Item::Type::UInt;
      // The uint markers follow each other, so the offset is the log2 of the width: 0xcd gives 2
      // bytes.
      item.uint = TRY(read_big_endian(std::size_t{1} << (marker - kUint8)));
      return item;

    case kInt8: case kInt16: case kInt32: case kInt64: {
      const std::size_t width = std::size_t{1} << (marker - kInt8);
      const std::uint64_t raw = TRY(read_big_endian(width));
      // Sign-extend the two's-complement value of `width` bytes.
      const unsigned shift = static_cast<unsigned>(64 - 8 * width);
      const auto value = static_cast<std::int64_t>(raw << shift) >> shift;
      item.signed_encoding = true;
      // Non-negative values from signed encodings become UInt, so callers see one type for each
      // value. signed_encoding still records which form was used.
      if (value >= 0) {
        item.type = Item::Type::UInt;
        item.uint = static_cast<std::uint64_t>(value);
      } else {
        item.type = Item::Type::NegInt;
        item.sint = value;
      }
      return item;
    }
    default: break;
  }
  // Every byte value is handled above.
  return Unexpected(DecodeError::wrong_marker(marker_debug_name(marker)));
}

template <typename Sink>
Expected<void, DecodeError> Reader::consume(std::size_t length, Sink&& sink) {
  while (length > 0) {
    if (begin_ == end_) {
      auto more = refill();
      if (!more) return Unexpected(DecodeError::io_data(std::move(more).error()));
      if (!*more) return Unexpected(DecodeError::io_data(IoError::unexpected_eof()));
    }
    const std::size_t take = std::min(length, end_ - begin_);
    sink(buffer_.data() + begin_, take);
    begin_ += take;
    length -= take;
  }
  return {};
}

Expected<std::vector<std::uint8_t>, DecodeError> Reader::read_bytes(std::uint32_t length) {
  std::vector<std::uint8_t> bytes;
  // A claimed length of 4 GiB reserves only 64 KiB, and more is allocated only as bytes actually
  // arrive.
  bytes.reserve(std::min<std::size_t>(length, kInitialPayloadReserve));
  TRY(consume(length, [&](const std::uint8_t* data, std::size_t size) { bytes.insert(bytes.end(), data, data + size); }));
  return bytes;
}

Expected<std::string, DecodeError> Reader::read_text(std::uint32_t length) {
  std::string text;
  text.reserve(std::min<std::size_t>(length, kInitialPayloadReserve));
  TRY(consume(length, [&](const std::uint8_t* data, std::size_t size) {
    text.append(reinterpret_cast<const char*>(data), size);
  }));
  // UTF-8 is checked only once the whole payload is in, so a sequence split across refills is
  // judged whole. The checker's message and debug text are carried into the Utf8 error.
  if (auto error = platform::text::validate_utf8(text))
    return Unexpected(DecodeError::utf8(error->message(), error->debug()));
  return text;
}

Expected<void, DecodeError> Reader::skip_payload(std::uint32_t length) {
  return consume(length, [](const std::uint8_t*, std::size_t) {});
}

Expected<void, DecodeError> Reader::skip(const Item& item) {
  // Iterative walk: `pending` holds, per open container, how many items are
  // still to be read in it (a map entry counts as two items).
  std::vector<std::uint64_t> pending;
  // On any failure the depth is reset to the caller's, because leave() has only run for containers
  // that were finished.
  const std::size_t base_depth = depth_;
  auto unwind = [&] { depth_ = base_depth; };

  Item current = item;
  for (;;) {
    switch (current.type) {
      case Item::Type::Str:
      case Item::Type::Bin:
      case Item::Type::Ext: {
        auto skipped = skip_payload(current.length);
        if (!skipped) {
          unwind();
          return skipped;
        }
        break;
      }
      case Item::Type::Array:
      case Item::Type::Map: {
        auto entered = enter();
        if (!entered) {
          unwind();
          return entered;
        }
        const std::uint64_t count = current.type == Item::Type::Map ? std::uint64_t{current.length} * 2
                                                                    : std::uint64_t{current.length};
        pending.push_back(count);
        break;
      }
      default: break;
    }
    // One item can complete several containers at once, for example the last scalar of nested
    // arrays. Each completed container is popped and left in turn.
    while (!pending.empty() && pending.back() == 0) {
      pending.pop_back();
      leave();
    }
    // An empty stack means the top item and everything inside it have been consumed.
    if (pending.empty()) return {};
    // The count is charged before the next header is read, so a container whose last item is
    // itself a container closes once that inner one closes.
    --pending.back();
    auto following = next();
    if (!following) {
      unwind();
      return Unexpected(std::move(following).error());
    }
    current = *following;
  }
}

}  // namespace platform::msgpack
