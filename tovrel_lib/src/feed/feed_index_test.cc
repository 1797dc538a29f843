#include "tovrel_lib/src/feed/feed_index.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

#include "testing/common/byte_sources.h"
#include "testing/common/hex_bytes.h"
#include "testing/feed/feed_writer.h"

namespace tovrel::feed {
namespace {

using testing_tools::hex_bytes;
using testing_tools::feed::encode_feed_index;
using testing_tools::feed::event_key;
using testing_tools::feed::IndexRecord;

FeedIndexes read(const std::vector<std::uint8_t>& bytes) {
  platform::MemorySource source(bytes);
  return read_feed_index(source);
}

std::optional<ByteRange> range_of(const FeedIndexes& indexes, const EventKey& key) { return indexes.keys.find(key); }

// The time index's event of one second: the entries under its whole TimeKey.
std::optional<EventKey> event_at(const FeedIndexes& indexes, std::uint32_t unix_seconds) {
  auto found = indexes.times.with_prefix(indexes.keys, time_key_of(unix_seconds));
  EXPECT_LE(found.size(), 1u);
  if (found.empty()) return std::nullopt;
  return found[0].value;
}

TEST(TimeKeyTest, LaysOutTheCalendarTimeOfTheKeyInstant) {
  struct Case {
    std::uint32_t seconds;
    const char* bytes;
  } cases[] = {
      {1600000000, "07E4 09 0D 0C 1A 28"},  // 2020-09-13 12:26:40
      {0, "07B2 01 01 00 00 00"},
      {951782400, "07D0 02 1D 00 00 00"},  // 2000-02-29
      {4294967295u, "083A 02 07 06 1C 0F"},  // 2106-02-07 06:28:15
  };
  for (const auto& c : cases) {
    TimeKey key = time_key_of(c.seconds);
    EXPECT_EQ(std::vector<std::uint8_t>(key.begin(), key.end()), hex_bytes(c.bytes)) << c.seconds;
  }
}

TEST(FeedIndexTest, LengthsAreShiftedByOneRecord) {
  EventKey k0 = event_key(5, 2, 100), k1 = event_key(5, 2, 200), k2 = event_key(5, 2, 300);
  auto indexes = read(encode_feed_index({{k0, 0}, {k1, 120}, {k2, 95}}));
  ASSERT_EQ(indexes.keys.size(), 3u);
  EXPECT_EQ(*range_of(indexes, k0), (ByteRange{0, 120}));
  EXPECT_EQ(*range_of(indexes, k1), (ByteRange{120, 215}));
  EXPECT_EQ(*range_of(indexes, k2), (ByteRange{215, 0}));  // runs to the end of the file

  indexes = read(encode_feed_index({{k0, 16}, {k1, 30}}));
  EXPECT_EQ(*range_of(indexes, k0), (ByteRange{16, 46}));
}

// Records stored in key order lie back to back, and the index keeps only
// their lengths and a start now and then; stored in another order they keep
// their whole ranges. Either way every record's range is what the lengths
// say, across many blocks of records.
TEST(FeedIndexTest, EveryRangeComesBackInKeyOrderAndOutOfIt) {
  constexpr std::uint32_t kRecords = 300;
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "stored against key order" : "stored in key order");
    std::vector<IndexRecord> records;
    for (std::uint32_t i = 0; i < kRecords; ++i) {
      std::uint32_t key_time = reversed ? 1000 + kRecords - i : 1000 + i;
      records.push_back({event_key(5, 2, key_time), static_cast<std::uint16_t>(i == 0 ? 7 : (i * 7919) % 65536)});
    }
    FeedIndexes indexes = read(encode_feed_index(records));
    ASSERT_EQ(indexes.keys.size(), kRecords);
    std::uint64_t start = 0;
    for (std::uint32_t i = 0; i < kRecords; ++i) {
      start += records[i].length;
      std::uint64_t end = i + 1 < kRecords ? start + records[i + 1].length : 0;
      EXPECT_EQ(*range_of(indexes, records[i].key), (ByteRange{start, end})) << i;
    }
  }
}

TEST(FeedIndexTest, ALaterRecordWithAnEqualKeyOrSecondWins) {
  EventKey a = event_key(1, 1, 1000, 1), b = event_key(1, 1, 1000, 2), c = event_key(1, 1, 1001);
  auto indexes = read(encode_feed_index({{a, 0}, {b, 10}, {a, 20}, {c, 30}}));
  EXPECT_EQ(indexes.keys.size(), 3u);
  EXPECT_EQ(*range_of(indexes, a), (ByteRange{30, 60}));
  EXPECT_EQ(*range_of(indexes, b), (ByteRange{10, 30}));
  // a and b share the second 1000: the time index holds the later one, a.
  ASSERT_EQ(indexes.times.size(), 2u);
  EXPECT_EQ(*event_at(indexes, 1000), a);
  EXPECT_EQ(*event_at(indexes, 1001), c);
}

TEST(FeedIndexTest, PhaseRelativeTimeValuesAreIndexedAsUnixSeconds) {
  EventKey key = event_key(5, 2, 90500);
  auto indexes = read(encode_feed_index({{key, 0}}));
  ASSERT_EQ(indexes.times.size(), 1u);
  EXPECT_EQ(*event_at(indexes, 90500), key);  // 1970-01-02 01:08:20
}

// The time index answers TimeKey prefixes alike whether it shares the key
// index's order (events stored in key order, one per second) or keeps an
// order of its own.
TEST(FeedIndexTest, TimePrefixesFindTheSameEventsInEitherForm) {
  const std::uint32_t t0 = 1600000000;  // 2020-09-13 12:26:40
  const std::uint32_t instants[] = {t0, t0 + 1, t0 + 59, t0 + 3600, t0 + 86400, t0 + 86400 * 40, t0 + 86400 * 400};
  std::vector<IndexRecord> in_key_order, out_of_key_order;
  for (std::size_t i = 0; i < std::size(instants); ++i) {
    in_key_order.push_back({event_key(5, 2, instants[i]), 10});
    // Later seasons hold earlier instants: key order is no longer time order.
    out_of_key_order.push_back({event_key(static_cast<std::int8_t>(20 - i), 2, instants[i]), 10});
  }
  struct Case {
    std::size_t length;  // of the TimeKey prefix of t0
    std::size_t matches;
  } cases[] = {{0, 7}, {1, 7}, {2, 6}, {3, 5}, {4, 4}, {5, 3}, {6, 2}, {7, 1}};
  for (const auto* records : {&in_key_order, &out_of_key_order}) {
    FeedIndexes indexes = read(encode_feed_index(*records));
    ASSERT_EQ(indexes.times.size(), std::size(instants));
    TimeKey first = time_key_of(t0);
    for (const Case& c : cases) {
      auto found = indexes.times.with_prefix(indexes.keys, std::span(first).first(c.length));
      ASSERT_EQ(found.size(), c.matches) << c.length;
      std::size_t i = 0;
      for (const auto& entry : found) EXPECT_EQ(entry.value, (*records)[i++].key) << c.length;  // in time order
    }
    std::vector<std::uint8_t> too_long(first.begin(), first.end());
    too_long.push_back(0);
    EXPECT_TRUE(indexes.times.with_prefix(indexes.keys, too_long).empty());
    EXPECT_FALSE(event_at(indexes, t0 + 2).has_value());
    EXPECT_EQ(*event_at(indexes, t0 + 3600), (*records)[3].key);
  }
}

// However the records are stored, the key index holds each key once, in key
// order, with the range of the last record stored under it, and the time
// index holds each second's last stored record, in time order: as a plain
// walk over the records finds them. Shapes: records in random order with
// many in a few seconds (runs of one season, phase and second longer than
// a few, keys stored twice, a negative season), keys ascending while their
// seconds descend and the reverse, and one long list cut in parts to be
// sorted by several threads.
TEST(FeedIndexTest, EveryStoredOrderGivesTheIndexesOfAPlainWalk) {
  struct Shape {
    const char* name;
    std::size_t records;
    std::function<EventKey(std::size_t i, std::mt19937& random)> key;
  } shapes[] = {
      {"random, crowded seconds", 3000,
       [](std::size_t, std::mt19937& random) {
         return event_key(static_cast<std::int8_t>(static_cast<int>(random() % 4) - 1), static_cast<std::uint8_t>(random() % 3),
                          1000 + random() % 40, static_cast<std::uint16_t>(random() % 64));
       }},
      {"keys ascending, seconds descending", 500,
       [](std::size_t i, std::mt19937&) {
         return event_key(static_cast<std::int8_t>(i / 100), 0, static_cast<std::uint32_t>(100000 - i));
       }},
      {"seconds ascending, keys descending", 500,
       [](std::size_t i, std::mt19937&) {
         return event_key(static_cast<std::int8_t>(100 - i / 100), 0, static_cast<std::uint32_t>(1000 + i));
       }},
      {"long and shuffled", 70000,
       [](std::size_t, std::mt19937& random) {
         return event_key(static_cast<std::int8_t>(random() % 3), static_cast<std::uint8_t>(random() % 14),
                          1600000000 + random() % 50000, static_cast<std::uint16_t>(random() % 4));
       }},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    std::mt19937 random(11);
    std::vector<IndexRecord> records;
    for (std::size_t i = 0; i < shape.records; ++i) {
      records.push_back({shape.key(i, random), static_cast<std::uint16_t>(1 + random() % 500)});
    }
    // The plain walk: each record's range, and the last record of each key
    // and of each second.
    std::vector<ByteRange> ranges;
    std::uint64_t start = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
      start += records[i].length;
      ranges.push_back({start, i + 1 < records.size() ? start + records[i + 1].length : 0});
    }
    std::map<EventKey, std::size_t> last_of_key;
    std::map<std::uint32_t, std::size_t> last_of_second;
    for (std::size_t i = 0; i < records.size(); ++i) {
      last_of_key[records[i].key] = i;
      last_of_second[time_value(records[i].key)] = i;
    }

    FeedIndexes indexes = read(encode_feed_index(records));
    ASSERT_EQ(indexes.keys.size(), last_of_key.size());
    std::size_t place = 0;
    for (const auto& [key, record] : last_of_key) {
      EXPECT_EQ(indexes.keys.keys()[place], key) << place;
      EXPECT_EQ(indexes.keys.range_at(place), ranges[record]) << place;
      ++place;
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(indexes.keys.keys()[indexes.keys.place_of_record(i)], records[i].key) << i;
    }
    auto timed = indexes.times.with_prefix(indexes.keys, {});
    ASSERT_EQ(timed.size(), last_of_second.size());
    std::size_t entry = 0;
    for (const auto& [second, record] : last_of_second) EXPECT_EQ(timed[entry++].value, records[record].key) << second;
  }
}

TEST(FeedIndexTest, ShortOrDamagedStreamsEndTheIndexSilently) {
  EventKey k0 = event_key(5, 2, 100), k1 = event_key(5, 2, 200);
  auto two = encode_feed_index({{k0, 0}, {k1, 50}});

  EXPECT_EQ(read({}).keys.size(), 0u);
  EXPECT_EQ(read(hex_bytes("05 02 00 00 00 64 00 00 00")).keys.size(), 0u);  // 9 bytes

  auto partial = two;
  partial.insert(partial.end(), {1, 2, 3, 4, 5});
  auto indexes = read(partial);
  EXPECT_EQ(indexes.keys.size(), 2u);
  EXPECT_EQ(*range_of(indexes, k1), (ByteRange{50, 0}));

  // The same bytes, a few at a time, and then a failure.
  testing_tools::FailingSource failing(partial, platform::IoError::custom(platform::IoError::Kind::Other, "damaged"), 7);
  indexes = read_feed_index(failing);
  EXPECT_EQ(indexes.keys.size(), 2u);
  EXPECT_EQ(indexes.times.size(), 2u);
  EXPECT_EQ(*range_of(indexes, k0), (ByteRange{0, 50}));
}

}  // namespace
}  // namespace tovrel::feed
