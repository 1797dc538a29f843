/*
 * Tests the dates index decoder against MessagePack packed by hand with the msgpack-c packer.
 * decode wraps a buffer in a MemorySource and calls decode_dates_index directly, skipping
 * decompression. one_date, good_key and good_entry build a one-date index, so each failure case
 * changes only the key or only the entry. The tests check exact error messages, that array and map
 * key forms give equal dates, that unknown map members are skipped, GameDate's JSON form, and
 * reading a compressed file through read_dates_index.
 */
#include "tovrel_lib/src/entity_store/dates_index.h"

#include <gtest/gtest.h>

#define MSGPACK_NO_BOOST
#include <msgpack.hpp>

#include "platform/io/byte_source.h"
#include "platform/json/json.h"
#include "platform/time/datetime.h"
#include "testing/common/temp_folder.h"
#include "testing/entity_store/dates_writer.h"

namespace tovrel {
namespace {

using Packer = msgpack::packer<msgpack::sbuffer>;
using testing_entity_store::DateKeyForm;
using testing_entity_store::IndexedDate;

platform::Expected<DatesIndex, platform::msgpack::DecodeError> decode(const msgpack::sbuffer& buffer) {
  platform::MemorySource source(std::span(reinterpret_cast<const std::uint8_t*>(buffer.data()), buffer.size()));
  platform::msgpack::Reader reader(source);
  return decode_dates_index(reader);
}

// Always packs a str marker, never bin.
void text(Packer& p, const std::string& s) {
  p.pack_str(static_cast<std::uint32_t>(s.size()));
  p.pack_str_body(s.data(), static_cast<std::uint32_t>(s.size()));
}

// A one-date index whose key and entry are written by the given callbacks.
template <typename Key, typename Entry>
msgpack::sbuffer one_date(Key key, Entry entry) {
  msgpack::sbuffer buffer;
  Packer p(buffer);
  // The index has one date, whose value is an array holding one entry.
  p.pack_map(1);
  key(p);
  p.pack_array(1);
  entry(p);
  return buffer;
}

// Array form of day 3, season 12, nil tournament, which decodes to GameDate{3, 12, nullopt}.
void good_key(Packer& p) {
  p.pack_array(3);
  p.pack_int32(3);
  p.pack_int32(12);
  p.pack_nil();
}

// Entry with id "g" and neither start nor end.
void good_entry(Packer& p) {
  p.pack_array(3);
  text(p, "g");
  p.pack_nil();
  p.pack_nil();
}

TEST(DatesIndex, DecodeFailuresNameWhatWasWanted) {
  struct Case {
    const char* name;
    msgpack::sbuffer bytes;
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back({"short array key",
                   one_date([](Packer& p) { p.pack_array(2); p.pack_int32(1); p.pack_int32(2); }, good_entry),
                   "invalid length 2, expected struct GameDate with 3 elements"});
  cases.push_back({"map key without day",
                   one_date([](Packer& p) { p.pack_map(1); text(p, "season"); p.pack_int32(2); }, good_entry),
                   "missing field `day`"});
  // Key 1 is the field number of season, which was already given by name; names and numbers refer
  // to the same fields, so this counts as a duplicate.
  cases.push_back({"map key naming season twice",
                   one_date([](Packer& p) {
                     p.pack_map(3);
                     text(p, "day"); p.pack_int32(1);
                     text(p, "season"); p.pack_int32(2);
                     p.pack_uint8(1); p.pack_int32(3);
                   }, good_entry),
                   "duplicate field `season`"});
  cases.push_back({"text key", one_date([](Packer& p) { text(p, "x"); }, good_entry),
                   "invalid type: string \"x\", expected struct GameDate"});
  // pack_fix_int8 writes a signed int8 marker; field numbers must be unsigned, so 0 is refused
  // even though its value fits.
  cases.push_back({"signed field number",
                   one_date([](Packer& p) { p.pack_map(1); p.pack_fix_int8(0); p.pack_int32(1); }, good_entry),
                   "invalid type: integer `0`, expected field identifier"});
  // 4294967296 (2^32) needs a uint64 and lies beyond the i32 range of day.
  cases.push_back({"day beyond 32 bits",
                   one_date([](Packer& p) { p.pack_array(3); p.pack_uint64(4294967296ULL); p.pack_int32(1); p.pack_nil(); },
                            good_entry),
                   "invalid value: integer `4294967296`, expected i32"});
  cases.push_back({"integer start",
                   one_date(good_key, [](Packer& p) { p.pack_array(3); text(p, "g"); p.pack_uint8(5); p.pack_nil(); }),
                   "invalid type: integer `5`, expected a formatted date and time string or a unix timestamp"});
  // A date-time text without an offset is refused rather than taken as UTC.
  cases.push_back({"start without offset",
                   one_date(good_key, [](Packer& p) { p.pack_array(3); text(p, "g"); text(p, "2020-09-03T17:00:00"); p.pack_nil(); }),
                   "input is not enough for unique date and time"});
  cases.push_back({"short entry",
                   one_date(good_key, [](Packer& p) { p.pack_array(2); text(p, "g"); p.pack_nil(); }),
                   "invalid length 2, expected a tuple of size 3"});
  {
    // A top-level array where a map is expected.
    msgpack::sbuffer top;
    Packer p(top);
    p.pack_array(0);
    cases.push_back({"top-level array", std::move(top), "invalid type: sequence, expected a map"});
  }
  // With no bytes, decoding fails while reading the very first marker.
  cases.push_back({"empty input", msgpack::sbuffer(), "IO error while reading marker: failed to fill whole buffer"});

  for (const Case& c : cases) {
    auto result = decode(c.bytes);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().message(), c.message) << c.name;
  }
}

TEST(DatesIndex, KeyFormsAreEqualAndExtraKeysAreSkipped) {
  msgpack::sbuffer buffer;
  Packer p(buffer);
  // Three map entries: the first two are the same date, in array form and then in name form.
  p.pack_map(3);
  good_key(p);
  p.pack_array(1);
  good_entry(p);
  // Same date by names, with an unknown member: replaces the first entry.
  p.pack_map(3);
  text(p, "day"); p.pack_int32(3);
  text(p, "extra"); p.pack_array(2); p.pack_nil(); p.pack_nil();
  text(p, "season"); p.pack_int32(12);
  // The replacing value: one entry with a start at a +05:00 offset, one with a fractional end.
  p.pack_array(2);
  p.pack_array(3); text(p, "a"); text(p, "2020-09-03 12:00:00+05:00"); p.pack_nil();
  p.pack_array(3); text(p, "b"); p.pack_nil(); text(p, "2020-09-03T12:00:00.5Z");
  // A tournament date by numbers, with an unknown number.
  p.pack_map(4);
  // Field numbers 0, 1 and 2 are day, season and tournament; 9 names no field, and its nil value
  // is skipped.
  p.pack_uint8(0); p.pack_int32(3);
  p.pack_uint8(1); p.pack_int32(12);
  p.pack_uint8(2); p.pack_int32(1);
  p.pack_uint8(9); p.pack_nil();
  p.pack_array(0);

  auto index = decode(buffer);
  ASSERT_TRUE(index.has_value()) << index.error().message();
  ASSERT_EQ(index->size(), 2u);
  // Only the later entries remain. 12:00 at +05:00 is 07:00Z, and 12:00:00.5Z formats with its
  // fraction as .500.
  const auto& games = index->at(GameDate{3, 12, std::nullopt});
  ASSERT_EQ(games.size(), 2u);
  EXPECT_EQ(games[0].game_id, "a");
  EXPECT_EQ(platform::time::format_rfc3339(*games[0].start), "2020-09-03T07:00:00Z");
  EXPECT_FALSE(games[0].end.has_value());
  EXPECT_FALSE(games[1].start.has_value());
  EXPECT_EQ(platform::time::format_rfc3339(*games[1].end), "2020-09-03T12:00:00.500Z");
  // Tournament 1 makes a key of its own, separate from the absent-tournament date, and it holds
  // the empty list.
  EXPECT_TRUE(index->at(GameDate{3, 12, 1}).empty());
}

TEST(GameDate, JsonFormLeavesOutAnAbsentTournament) {
  EXPECT_EQ(platform::json::to_json_text(GameDate{3, 12, std::nullopt}.to_json()), R"({"day":3,"season":12})");
  EXPECT_EQ(platform::json::to_json_text(GameDate{3, 12, 1}.to_json()), R"({"day":3,"season":12,"tournament":1})");
  // An absent tournament and tournament 0 are different dates.
  EXPECT_NE((GameDate{3, 12, std::nullopt}), (GameDate{3, 12, 0}));
}

TEST(DatesIndex, ReadsACompressedFileAndReportsOpenFailures) {
  testing_tools::TempFolder folder("dates-index");
  const std::string dir = folder.path();
  // Written as a file with a map-of-numbers key, then read back through open, decompress and
  // decode.
  testing_entity_store::write_dates_index(dir + "/games.dates.riv.1",
                                          {IndexedDate{3, 12, std::nullopt, {{"g", std::nullopt, std::nullopt}}, DateKeyForm::MapNumbers}});
  auto index = read_dates_index(dir + "/games.dates.riv.1");
  ASSERT_TRUE(index.has_value()) << index.error().message();
  EXPECT_EQ(index->at(GameDate{3, 12, std::nullopt}).at(0).game_id, "g");

  auto missing = read_dates_index(dir + "/absent");
  ASSERT_FALSE(missing.has_value());
  // A missing file fails at open, and the message carries the OS error text.
  EXPECT_EQ(missing.error().message(), "IO/ERR No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tovrel
