/*
 * Tests decode_feed_record against hand-written hex records and records built by the feed writer.
 * The cases cover the header's example, negative signed fields and the optional id, and every
 * point where a record can be cut short. They also cover a non-UTF-8 description and metadata that
 * MessagePack holds but JSON cannot. Failures are checked by error kind, and by message text where
 * it is fixed.
 */
#include "tovrel_lib/src/feed/feed_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/common/hex_bytes.h"
#include "testing/feed/feed_writer.h"

namespace tovrel::feed {
namespace {

using testing_tools::hex_bytes;
using testing::ElementsAre;

TEST(FeedRecordTest, DecodesTheExampleRecord) {
  // The groups follow the layout: category 00, type 0001, day 0005, description length 0002 then
  // "hi", one player 0003, no teams, no games. The final 80 is an empty MessagePack map.
  auto record = decode_feed_record(hex_bytes("00 0001 0005 0002 6869 01 0003 00 00 80"), false);
  ASSERT_TRUE(record.has_value()) << record.error().message();
  EXPECT_EQ(record->id, platform::Uuid::nil());
  EXPECT_EQ(record->category, 0);
  EXPECT_EQ(record->type, 1);
  EXPECT_EQ(record->day, 5);
  EXPECT_EQ(record->description, "hi");
  EXPECT_THAT(record->players, ElementsAre(3));
  EXPECT_TRUE(record->teams.empty());
  EXPECT_TRUE(record->games.empty());
  EXPECT_EQ(record->metadata, platform::json::Json::object());
}

TEST(FeedRecordTest, ReadsTheIdOnlyWhenAskedAndSignedFields) {
  testing_tools::feed::RecordFields fields;
  fields.id = testing_tools::feed::test_uuid(0xAB, 0x1234);
  fields.category = -2;
  fields.type = -300;
  fields.day = -1;
  // 200 values still fit the one-byte count and give a list far longer than a few entries.
  fields.players.assign(200, 0xBEEF);
  fields.teams = {1, 255};
  fields.games = {0, 65535};
  // 93 opens a three-element array of 1, 2, 3. C1 is a reserved byte that the decoder never
  // reaches.
  fields.metadata = hex_bytes("93 01 02 03 C1");  // bytes after the value are ignored
  auto record = decode_feed_record(testing_tools::feed::encode_feed_record(fields, true), true);
  ASSERT_TRUE(record.has_value()) << record.error().message();
  EXPECT_EQ(record->id.to_string(), "ab000000-0000-0000-0000-000000001234");
  EXPECT_EQ(record->category, -2);
  EXPECT_EQ(record->type, -300);
  EXPECT_EQ(record->day, -1);
  EXPECT_EQ(record->players, std::vector<std::uint16_t>(200, 0xBEEF));
  EXPECT_THAT(record->teams, ElementsAre(1, 255));
  EXPECT_THAT(record->games, ElementsAre(0, 65535));
  EXPECT_EQ(record->metadata, platform::json::Json::parse("[1,2,3]"));
}

TEST(FeedRecordTest, ARecordCutInsideAFixedFieldOrListFailsToFillTheBuffer) {
  // Every proper prefix that ends before the metadata.
  auto full = hex_bytes("00 0001 0005 0002 6869 02 00030004 01 07 01 0009 80");
  // The metadata is the single final byte 80, so every shorter prefix ends inside a fixed field,
  // the description or a list.
  std::size_t metadata_offset = full.size() - 1;
  for (std::size_t length = 0; length < metadata_offset; ++length) {
    auto record = decode_feed_record(std::span(full).first(length), false);
    ASSERT_FALSE(record.has_value()) << length;
    EXPECT_EQ(record.error().kind(), TovrelError::Kind::IOError) << length;
    EXPECT_EQ(record.error().message(), "IO/ERR failed to fill whole buffer") << length;
  }
  // Ending right after the game indices leaves no metadata value.
  auto record = decode_feed_record(std::span(full).first(metadata_offset), false);
  // A prefix of exactly metadata_offset passes every structural read and fails only on the empty
  // MessagePack input.
  ASSERT_FALSE(record.has_value());
  EXPECT_EQ(record.error().kind(), TovrelError::Kind::MsgPackError);
}

TEST(FeedRecordTest, RefusesADescriptionThatIsNotUtf8) {
  // FF never occurs in UTF-8, so this two-byte description fails validation even though its length
  // is right.
  auto record = decode_feed_record(hex_bytes("00 0001 0005 0002 68FF 00 00 00 80"), false);
  ASSERT_FALSE(record.has_value());
  EXPECT_EQ(record.error().kind(), TovrelError::Kind::IOError);
  EXPECT_THAT(record.error().message(), testing::HasSubstr("description is not valid UTF-8"));
}

TEST(FeedRecordTest, MetadataThatIsNotJsonFailsAsMessagePack) {
  // Each record has an empty description and no lists, so only the metadata differs. The first
  // three values are well-formed MessagePack with no JSON form; C1 is not a valid value at all.
  // All four must come back as MsgPackError, not IOError.
  for (const char* metadata : {"C4 01 00", "81 01 02", "A1 FF", "C1"}) {  // bin, integer key, bad UTF-8, reserved
    auto record = decode_feed_record(hex_bytes(std::string("00 0001 0005 0000 00 00 00 ") + metadata), false);
    ASSERT_FALSE(record.has_value()) << metadata;
    EXPECT_EQ(record.error().kind(), TovrelError::Kind::MsgPackError) << metadata;
  }
}

}  // namespace
}  // namespace tovrel::feed
