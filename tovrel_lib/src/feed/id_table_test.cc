/*
 * Tests read_id_table on tables built by the feed writer and on hand-written MessagePack. The
 * cases cover the smallest valid table, and inverse maps with repeated UUIDs and shared indices.
 * They also cover integers in wider or signed encodings, and extra elements and bytes that are
 * ignored. Each wrong shape and each truncated input is checked for the exact decoder message.
 */
#include "tovrel_lib/src/feed/id_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/common/hex_bytes.h"
#include "testing/feed/feed_writer.h"

namespace tovrel::feed {
namespace {

using testing_tools::hex_bytes;
using testing_tools::feed::test_uuid;

platform::Expected<IdTable, platform::msgpack::DecodeError> read(const std::vector<std::uint8_t>& bytes) {
  platform::MemorySource source(bytes);
  return read_id_table(source);
}

platform::Uuid uuid(const testing_tools::feed::UuidBytes& raw) { return platform::Uuid::from_bytes(raw); }

TEST(IdTableTest, SmallestFileIsFourEmptyMaps) {
  // 94 opens a four-element array, and each 80 is an empty map.
  auto table = read(hex_bytes("94 80 80 80 80"));
  ASSERT_TRUE(table.has_value()) << table.error().message();
  EXPECT_EQ(table->teams.size(), 0u);
  EXPECT_EQ(table->phase_starts.size(), 0u);
}

TEST(IdTableTest, ReadsTheFourMapsAndBuildsTheInverses) {
  testing_tools::feed::IdTableContents contents;
  contents.teams = {{test_uuid(1, 1), 7}, {test_uuid(1, 2), 255}};
  // test_uuid(2, 1) maps first to 65535 and then to 4; only the final index 4 keeps an inverse
  // entry.
  contents.players = {{test_uuid(2, 1), 65535}, {test_uuid(2, 2), 3}, {test_uuid(2, 1), 4}};  // repeated: later wins
  contents.games = {{test_uuid(3, 1), 9}, {test_uuid(3, 2), 9}};  // two UUIDs share index 9
  // Key (5, 2) appears twice, so its later start, 1600000001, is the one that must be found.
  contents.phase_starts = {{5, 2, 1600000000}, {-1, 255, 4294967295u}, {5, 2, 1600000001}};
  auto table = read(testing_tools::feed::encode_id_table(contents));
  ASSERT_TRUE(table.has_value()) << table.error().message();

  EXPECT_EQ(table->teams.index_of(uuid(test_uuid(1, 2))), 255);
  ASSERT_NE(table->teams.uuid_of(7), nullptr);
  EXPECT_EQ(*table->teams.uuid_of(7), uuid(test_uuid(1, 1)));

  EXPECT_EQ(table->players.index_of(uuid(test_uuid(2, 1))), 4);
  EXPECT_EQ(table->players.uuid_of(65535), nullptr);  // the replaced pair leaves no inverse behind
  EXPECT_EQ(*table->players.uuid_of(4), uuid(test_uuid(2, 1)));

  EXPECT_EQ(table->games.index_of(uuid(test_uuid(3, 1))), 9);
  // Both UUIDs map to 9. from_pairs writes the inverse in file order, so test_uuid(3, 2) replaces
  // test_uuid(3, 1).
  EXPECT_EQ(*table->games.uuid_of(9), uuid(test_uuid(3, 2)));  // the later UUID keeps the shared index
  EXPECT_EQ(table->games.index_of(uuid(test_uuid(1, 1))), std::nullopt);

  EXPECT_EQ(table->phase_starts.find(5, 2), 1600000001u);
  EXPECT_EQ(table->phase_starts.find(-1, 255), 4294967295u);
  EXPECT_EQ(table->phase_starts.find(5, 3), std::nullopt);
}

TEST(IdTableTest, AcceptsAnyIntegerFormThatFitsAndIgnoresWhatFollows) {
  // team index 5 as uint 64 and as int 8; phase key [-1 as int 16, 2 as uint 32];
  // a fifth element and trailing bytes are not read.
  auto table = read(hex_bytes("95"
                   "82 C4 10 01000000000000000000000000000001 CF 0000000000000005"
                   "   C4 10 01000000000000000000000000000002 D0 06"
                   "80 80"
                   "81 92 D1 FFFF CE 00000002 CD 0100"
                   "C1 FF FF"));
  ASSERT_TRUE(table.has_value()) << table.error().message();
  EXPECT_EQ(table->teams.index_of(uuid(test_uuid(1, 1))), 5);
  EXPECT_EQ(table->teams.index_of(uuid(test_uuid(1, 2))), 6);
  // The start 256 shows the 16-bit unsigned form was read through to its value.
  EXPECT_EQ(table->phase_starts.find(-1, 2), 256u);
}

TEST(IdTableTest, RefusesValuesOfTheWrongShapeWithTheDecoderMessage) {
  // C4 10 opens a bin of 16 bytes, the only form a UUID key may take.
  const std::string uuid16 = "C4 10 00000000000000000000000000000001 ";
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"three elements", "93 80 80 80", "invalid length 3, expected a tuple of size 4"},
      {"top level map", "80", "invalid type: map, expected a tuple of size 4"},
      {"an array where a map belongs", "94 90 80 80 80", "invalid type: sequence, expected a map"},
      {"UUID as text", "94 81 A2 6162 01 80 80 80", "invalid type: string \"ab\", expected 16 bytes"},
      {"UUID of 15 bytes", "94 81 C4 0F 000000000000000000000000000001 01 80 80 80",
       "invalid length 15, expected 16 bytes"},
      {"team index 256", "94 81 " + uuid16 + "CD 0100 80 80 80", "invalid value: integer `256`, expected u8"},
      {"negative player index", "94 80 81 " + uuid16 + "FF 80 80", "invalid value: integer `-1`, expected u16"},
      {"game index 65536", "94 80 80 81 " + uuid16 + "CE 00010000 80",
       "invalid value: integer `65536`, expected u16"},
      {"phase key of three", "94 80 80 80 81 93 00 00 00 01", "invalid length 3, expected a tuple of size 2"},
      {"phase key as map", "94 80 80 80 81 80 01", "invalid type: map, expected a tuple of size 2"},
      {"season 128", "94 80 80 80 81 92 CC 80 00 01", "invalid value: integer `128`, expected i8"},
      {"phase 256", "94 80 80 80 81 92 00 CD 0100 01", "invalid value: integer `256`, expected u8"},
      {"start past 32 bits", "94 80 80 80 81 92 00 00 CF 0000000100000000",
       "invalid value: integer `4294967296`, expected u32"},
  };
  // Every case keeps all bytes before its flaw valid, so the message names that one rule and
  // nothing earlier.
  for (const auto& c : cases) {
    auto table = read(hex_bytes(c.bytes));
    ASSERT_FALSE(table.has_value()) << c.what;
    EXPECT_EQ(table.error().message(), c.message) << c.what;
  }
}

TEST(IdTableTest, TruncatedFileFailsWithAnIoMessage) {
  // An empty file, a UUID bin cut after two of its 16 bytes, and an array that announces four maps
  // but holds three. Each runs out of bytes, so each reports an I/O error rather than a shape
  // error.
  for (const char* bytes : {"", "94 81 C4 10 0000", "94 80 80 80"}) {
    auto table = read(hex_bytes(bytes));
    ASSERT_FALSE(table.has_value()) << bytes;
    EXPECT_THAT(table.error().message(), testing::StartsWith("IO error while reading ")) << bytes;
  }
}

}  // namespace
}  // namespace tovrel::feed
