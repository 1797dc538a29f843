/*
 * Decodes one decompressed feed event into a FeedRecord by walking its fields in layout order
 * through a Cursor. The Cursor hands out exact-length slices and fails with an unexpected-EOF
 * IoError when too few bytes remain. The fixed fields, the UTF-8 description and the three counted
 * lists are taken one after another. Whatever follows the game list goes to a MessagePack reader
 * as the metadata value. TRY returns the first failure at once, so the caller gets either a fully
 * filled record or an error.
 */
#include "tovrel_lib/src/feed/feed_record.h"

#include "platform/io/byte_source.h"
#include "platform/msgpack/json_value.h"
#include "platform/msgpack/reader.h"
#include "platform/text/utf8.h"

namespace tovrel::feed {
namespace {

using platform::IoError;
using platform::Unexpected;

// Exact-length reads over the decompressed record.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  platform::Expected<std::span<const std::uint8_t>, IoError> take(std::size_t n) {
    // Comparing the remaining count to n, rather than adding n to position_, cannot overflow.
    // position_ never passes the size, so the subtraction cannot wrap.
    if (bytes_.size() - position_ < n) return Unexpected(IoError::unexpected_eof());
    auto out = bytes_.subspan(position_, n);
    position_ += n;
    return out;
  }
  // A failed take returns before the index, so [0] always reads a byte that exists.
  platform::Expected<std::uint8_t, IoError> u8() { return TRY(take(1))[0]; }
  platform::Expected<std::uint16_t, IoError> u16() {
    auto b = TRY(take(2));
    // Big-endian: bytes 01 2C give 0x012C, which is 300.
    return static_cast<std::uint16_t>(b[0] << 8 | b[1]);
  }
  std::span<const std::uint8_t> rest() const { return bytes_.subspan(position_); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// A one-byte count, so at most 255 values, then that many big-endian 16-bit values. They are taken
// in one slice, so a short list fails before anything is built. A count of 0 takes nothing and
// yields an empty list.
platform::Expected<std::vector<std::uint16_t>, IoError> read_u16_list(Cursor& cursor) {
  std::uint8_t count = TRY(cursor.u8());
  auto raw = TRY(cursor.take(2 * std::size_t{count}));
  std::vector<std::uint16_t> out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint16_t>(raw[2 * i] << 8 | raw[2 * i + 1]);
  return out;
}

}  // namespace

Result<FeedRecord> decode_feed_record(std::span<const std::uint8_t> bytes, bool has_id) {
  Cursor cursor(bytes);
  FeedRecord record;
  // Without an id the field keeps its default-constructed value.
  if (has_id) {
    auto raw = TRY(cursor.take(platform::Uuid::kSize));
    record.id = platform::Uuid::from_bytes(raw.first<platform::Uuid::kSize>());
  }
  // The unsigned bytes are reinterpreted as signed: 0xFE becomes -2, and type bytes FE D4 become
  // -300.
  record.category = static_cast<std::int8_t>(TRY(cursor.u8()));
  record.type = static_cast<std::int16_t>(TRY(cursor.u16()));
  record.day = static_cast<std::int16_t>(TRY(cursor.u16()));
  std::uint16_t description_length = TRY(cursor.u16());
  auto description = TRY(cursor.take(description_length));
  // Validation runs before the copy, so invalid bytes never reach the string, and the error text
  // carries the validator's own message.
  if (auto bad = platform::text::validate_utf8(description)) {
    return Unexpected(IoError::custom(IoError::Kind::InvalidData,
                                      "feed event description is not valid UTF-8: " + bad->message()));
  }
  record.description.assign(description.begin(), description.end());
  record.players = TRY(read_u16_list(cursor));
  std::uint8_t team_count = TRY(cursor.u8());
  auto teams = TRY(cursor.take(team_count));
  record.teams.assign(teams.begin(), teams.end());
  record.games = TRY(read_u16_list(cursor));

  // An empty rest makes the metadata read fail instead of yielding a default value. Bytes after
  // the first value are left unread.
  platform::MemorySource metadata_source(cursor.rest());
  platform::msgpack::Reader reader(metadata_source);
  record.metadata = TRY(platform::msgpack::read_json_value(reader));
  return record;
}

}  // namespace tovrel::feed
