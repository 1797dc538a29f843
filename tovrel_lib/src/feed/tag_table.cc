#include "tovrel_lib/src/feed/tag_table.h"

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

Expected<std::uint32_t, DecodeError> read_sequence_header(Reader& reader) {
  Item item = TRY(reader.next());
  if (item.type != Item::Type::Array) return Unexpected(platform::msgpack::invalid_type_for(reader, item, kSequence));
  return item.length;
}

Expected<TaggedKey, DecodeError> read_event_key(Reader& reader) {
  std::uint32_t length = TRY(read_sequence_header(reader));
  DepthGuard guard = TRY(DepthGuard::enter(reader));
  // Only the first nine bytes matter (see TaggedKey); the rest are checked
  // and dropped.
  std::array<std::uint8_t, kEventKeySize + 1> kept{};
  for (std::uint32_t i = 0; i < length; ++i) {
    std::uint64_t byte = TRY(platform::msgpack::read_unsigned(reader, UINT8_MAX, "u8"));
    if (i < kept.size()) kept[i] = static_cast<std::uint8_t>(byte);
  }
  return TaggedKey::from(std::span<const std::uint8_t>(kept.data(), std::min<std::size_t>(length, kept.size())));
}

Expected<std::vector<TaggedKey>, DecodeError> read_key_list(Reader& reader) {
  std::uint32_t length = TRY(read_sequence_header(reader));
  DepthGuard guard = TRY(DepthGuard::enter(reader));
  std::vector<TaggedKey> keys;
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
