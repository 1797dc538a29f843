/*
 * Tests read_tag_table, which decodes MessagePack bytes into a table of three maps (teams, players
 * and games), each holding a list of tagged keys for each index. Inputs come either from hex text
 * or from the feed writer's encode_tag_table, and read() wraps them in a memory source. The tests
 * check that lists keep their order and duplicates, and that a repeated index takes the later
 * list. They check that each key keeps its own length when it is not eight bytes. They check that
 * values of the wrong shape fail with the decoder's exact message.
 */
#include "tovrel_lib/src/feed/tag_table.h"

#include <gtest/gtest.h>

#include "testing/common/hex_bytes.h"
#include "testing/feed/feed_writer.h"

namespace tovrel::feed {
namespace {

using testing_tools::hex_bytes;
using Bytes = std::vector<std::uint8_t>;

// Each call decodes from a fresh source over the whole buffer, giving either the table or the
// decode error.
platform::Expected<TagTable, platform::msgpack::DecodeError> read(const Bytes& bytes) {
  platform::MemorySource source(bytes);
  return read_tag_table(source);
}

// The stored bytes of a list, for comparison.
std::vector<Bytes> stored(const TagList& keys) {
  std::vector<Bytes> out;
  // Copies only the first min(size, 8) bytes of each key: a 3-byte key gives 3 bytes, and a 9-byte
  // key gives its first 8. The last test relies on this cut.
  for (TaggedKey key : keys) out.emplace_back(key.bytes.begin(), key.bytes.begin() + std::min<int>(key.size, 8));
  return out;
}

TEST(TagTableTest, SmallestTableIsThreeEmptyMaps) {
  auto table = read(hex_bytes("93 80 80 80"));
  ASSERT_TRUE(table.has_value()) << table.error().message();
  // find gives nullptr for an index the map lacks, so an empty map answers null for any index.
  EXPECT_EQ(table->teams.find(0), nullptr);
}

TEST(TagTableTest, KeepsListsAsStored) {
  Bytes k1{5, 2, 0, 0, 0, 100, 0, 1};
  Bytes k2{5, 2, 0, 0, 1, 44, 0, 0};
  // Shorter than eight bytes, to show that a short key keeps its own length and reports no time
  // value.
  Bytes short_key{5, 2, 0};
  testing_tools::feed::TagTableContents contents;
  contents.teams = {{3, {k2, k1, k2}}, {200, {k1}}, {200, {short_key, k2}}};  // index 200 repeated: later list
  // The largest u16 index holding an empty list must still be found, not dropped for being empty.
  contents.players = {{65535, {}}};
  contents.games = {{7, {k1}}};
  auto table = read(testing_tools::feed::encode_tag_table(contents));
  ASSERT_TRUE(table.has_value()) << table.error().message();

  ASSERT_NE(table->teams.find(3), nullptr);
  EXPECT_EQ(stored(*table->teams.find(3)), (std::vector<Bytes>{k2, k1, k2}));  // order and duplicates kept
  ASSERT_NE(table->teams.find(200), nullptr);
  const auto& replaced = *table->teams.find(200);
  EXPECT_EQ(stored(replaced), (std::vector<Bytes>{short_key, k2}));
  EXPECT_FALSE(replaced[0].has_time_value());
  EXPECT_TRUE(replaced[1].is_event_key());
  ASSERT_NE(table->players.find(65535), nullptr);
  EXPECT_TRUE(table->players.find(65535)->empty());
  EXPECT_EQ(table->games.find(7)->size(), 1u);
  // Index 3 exists only in teams; each of the three maps is looked up on its own.
  EXPECT_EQ(table->games.find(3), nullptr);
}

TEST(TagTableTest, RemembersKeysOfOddLengths) {
  // A 9-byte key must never pass for the 8-byte key it starts with.
  auto table = read(hex_bytes("93 81 01 92 99 000000000000000000 96 000000000001 80 80"));
  ASSERT_TRUE(table.has_value()) << table.error().message();
  const auto& list = *table->teams.find(1);
  // Neither key of an odd length counts as an event key, though both report a time value.
  EXPECT_FALSE(list[0].is_event_key());
  EXPECT_TRUE(list[0].has_time_value());
  EXPECT_FALSE(list[1].is_event_key());
  EXPECT_TRUE(list[1].has_time_value());
}

// Lengths are noted only for odd keys; every other key keeps reading as an
// 8-byte key wherever the odd ones fall.
TEST(TagTableTest, OddLengthsStayWithTheirOwnKeys) {
  Bytes k{5, 2, 0, 0, 0, 100, 0, 1};
  Bytes nine{5, 2, 0, 0, 0, 100, 0, 1, 9};
  Bytes empty;
  testing_tools::feed::TagTableContents contents;
  // Keys of 3, 9 and 0 bytes sit between 8-byte keys, so a noted length that leaked onto a
  // neighbour would show in the sizes below.
  contents.games = {{1, {k, Bytes{1, 2, 3}, k, nine, k, k, empty, k}}};
  auto table = read(testing_tools::feed::encode_tag_table(contents));
  ASSERT_TRUE(table.has_value()) << table.error().message();
  const TagList& list = *table->games.find(1);
  std::vector<int> sizes;
  for (TaggedKey key : list) sizes.push_back(key.size);
  EXPECT_EQ(sizes, (std::vector<int>{8, 3, 8, 9, 8, 8, 0, 8}));
  // The 9-byte key gives k here because stored() cuts it to its first eight bytes.
  EXPECT_EQ(stored(list)[3], k);  // the first eight bytes of the 9-byte key
}

// Messages are compared as exact text, so any change to the decoder's wording fails these cases.
// The index cases show that team indexes must fit a u8 and player indexes a u16.
TEST(TagTableTest, RefusesValuesOfTheWrongShape) {
  struct Case {
    const char* what;
    const char* bytes;
    const char* message;
  } cases[] = {
      {"two elements", "92 80 80", "invalid length 2, expected a tuple of size 3"},
      {"team map as array", "93 90 80 80", "invalid type: sequence, expected a map"},
      {"list as map", "93 81 01 80 80 80", "invalid type: map, expected a sequence"},
      {"key as bin", "93 81 01 91 C4 08 0502000000640001 80 80", "invalid type: byte array, expected a sequence"},
      {"key byte 256", "93 81 01 91 92 05 CD 0100 80 80", "invalid value: integer `256`, expected u8"},
      {"team index 256", "93 81 CD 0100 90 80 80", "invalid value: integer `256`, expected u8"},
      {"player index -1", "93 80 81 FF 90 80", "invalid value: integer `-1`, expected u16"},
  };
  for (const auto& c : cases) {
    auto table = read(hex_bytes(c.bytes));
    // The first case the reader accepts stops the whole test, and c.what names that case.
    ASSERT_FALSE(table.has_value()) << c.what;
    EXPECT_EQ(table.error().message(), c.message) << c.what;
  }
}

}  // namespace
}  // namespace tovrel::feed
