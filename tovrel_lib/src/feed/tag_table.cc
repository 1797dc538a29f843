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
// taken straight from the reader's buffer when they lie there whole (in one
// piece for the usual 8-byte key); any other encoding, and every failure,
// goes through the general reads.
// An 8-byte key from the word whose most significant byte is its first.
EventKey key_of_word(std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return std::bit_cast<EventKey>(word);
}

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
  for (std::uint32_t i = 0; i < length; ++i) {
    if (std::optional<std::uint64_t> word = reader.next_buffered_byte_array(kEventKeySize)) {
      keys.push_back(key_of_word(*word));
    } else {
      keys.push_back(TRY(read_event_key(reader)));
    }
  }
  keys.shrink_to_fit();
  return keys;
}

Expected<void, DecodeError> read_tag_map(Reader& reader, TagMapId map, std::uint64_t max_index, const char* index_name,
                                         const TagListSink& each_list) {
  std::uint32_t entries = TRY(read_map_header(reader));
  DepthGuard guard = TRY(DepthGuard::enter(reader));
  for (std::uint32_t i = 0; i < entries; ++i) {
    std::uint64_t index = TRY(platform::msgpack::read_unsigned(reader, max_index, index_name));
    each_list(map, static_cast<std::uint16_t>(index), TRY(read_key_list(reader)));
  }
  return {};
}

}  // namespace

Expected<void, DecodeError> read_tag_table(platform::ByteSource& decompressed, const TagListSink& each_list) {
  Reader reader(decompressed);
  TRY(read_tuple_header(reader, kTagTableElements));
  DepthGuard guard = TRY(DepthGuard::enter(reader));
  TRY(read_tag_map(reader, TagMapId::Teams, UINT8_MAX, "u8", each_list));
  TRY(read_tag_map(reader, TagMapId::Players, UINT16_MAX, "u16", each_list));
  TRY(read_tag_map(reader, TagMapId::Games, UINT16_MAX, "u16", each_list));
  return {};
}

Expected<TagTable, DecodeError> read_tag_table(platform::ByteSource& decompressed) {
  TagTable table;
  TRY(read_tag_table(decompressed, [&table](TagMapId map, std::uint16_t index, TagList list) {
    TagLists& lists = map == TagMapId::Teams ? table.teams : map == TagMapId::Players ? table.players : table.games;
    lists.set(index, std::move(list));
  }));
  return table;
}

}  // namespace tovrel::feed
