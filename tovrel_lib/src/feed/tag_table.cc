#include "tovrel_lib/src/feed/tag_table.h"

#include <algorithm>
#include <bit>
#include <optional>

#include "platform/msgpack/reader.h"
#include "platform/msgpack/typed.h"
#include "tovrel_lib/src/feed/table_reading.h"

namespace tovrel::feed {
namespace {

using platform::Expected;
using platform::Unexpected;
using platform::msgpack::DecodeError;
using platform::msgpack::DepthGuard;
using platform::msgpack::Item;
using platform::msgpack::Reader;

constexpr std::uint32_t kTagTableElements = 3;
constexpr char kSequence[] = "a sequence";
// A list is sized once from its count, so that its keys are not copied as
// it grows. The count comes from the file, so the space set aside on its
// word alone is bounded (it is only claimed as keys arrive).
constexpr std::uint32_t kMaxReservedKeys = 1 << 22;

Expected<std::uint32_t, DecodeError> read_sequence_header(Reader& reader) {
  Item item = TRY(reader.next());
  if (item.type != Item::Type::Array) return Unexpected(platform::msgpack::invalid_type_for(reader, item, kSequence));
  return item.length;
}

// The shift that puts byte i of a key where it lies in memory in a word.
constexpr unsigned byte_shift(std::uint32_t i) {
  return std::endian::native == std::endian::little ? 8 * i : 8 * (kEventKeySize - 1 - i);
}

// The table holds millions of keys, so each key's array header and bytes are
// taken straight from the reader's buffer when they lie there whole; any
// other encoding, and every failure, goes through the general reads.
Expected<TaggedKey, DecodeError> read_event_key(Reader& reader) {
  std::optional<std::uint32_t> buffered_length = reader.next_buffered_array();
  std::uint32_t length = buffered_length ? *buffered_length : TRY(read_sequence_header(reader));
  DepthGuard guard = TRY(DepthGuard::enter(reader));
  // Only the first eight bytes and the length matter (see TaggedKey); the
  // rest are checked and dropped. The bytes are gathered in one word in their
  // memory order and stored at once (storing them one by one and then
  // copying the key stalls the processor on every key).
  std::array<std::uint64_t, kEventKeySize> first{};
  std::uint32_t kept = std::min<std::uint32_t>(length, kEventKeySize);
  std::uint32_t read = 0;
  while (read < kept) {
    read += static_cast<std::uint32_t>(reader.next_buffered_unsigned_run(std::span(first).subspan(read, kept - read), UINT8_MAX));
    if (read < kept) first[read++] = TRY(platform::msgpack::read_unsigned(reader, UINT8_MAX, "u8"));
  }
  for (std::uint32_t i = kept; i < length; ++i) TRY(platform::msgpack::read_unsigned(reader, UINT8_MAX, "u8"));
  std::uint64_t word = 0;
  for (std::uint32_t i = 0; i < kEventKeySize; ++i) word |= first[i] << byte_shift(i);
  TaggedKey key;
  key.bytes = std::bit_cast<decltype(key.bytes)>(word);
  key.size = static_cast<std::uint8_t>(std::min<std::uint32_t>(length, kEventKeySize + 1));
  return key;
}

Expected<TagList, DecodeError> read_key_list(Reader& reader) {
  std::uint32_t length = TRY(read_sequence_header(reader));
  DepthGuard guard = TRY(DepthGuard::enter(reader));
  TagList keys;
  keys.reserve(std::min(length, kMaxReservedKeys));
  for (std::uint32_t i = 0; i < length; ++i) keys.push_back(TRY(read_event_key(reader)));
  keys.shrink_to_fit();
  return keys;
}

Expected<TagLists, DecodeError> read_tag_map(Reader& reader, std::uint64_t max_index, const char* index_name) {
  std::uint32_t entries = TRY(read_map_header(reader));
  DepthGuard guard = TRY(DepthGuard::enter(reader));
  TagLists lists;
  for (std::uint32_t i = 0; i < entries; ++i) {
    std::uint64_t index = TRY(platform::msgpack::read_unsigned(reader, max_index, index_name));
    lists.set(static_cast<std::uint16_t>(index), TRY(read_key_list(reader)));
  }
  return lists;
}

}  // namespace

Expected<TagTable, DecodeError> read_tag_table(platform::ByteSource& decompressed) {
  Reader reader(decompressed);
  TRY(read_tuple_header(reader, kTagTableElements));
  DepthGuard guard = TRY(DepthGuard::enter(reader));
  TagTable table;
  table.teams = TRY(read_tag_map(reader, UINT8_MAX, "u8"));
  table.players = TRY(read_tag_map(reader, UINT16_MAX, "u16"));
  table.games = TRY(read_tag_map(reader, UINT16_MAX, "u16"));
  return table;
}

}  // namespace tovrel::feed
