/*
 * Tests FeedDatabase against files the fixture writes: loading the five files, which failure is
 * reported first, building an event from its key, stored record and id table, creation times
 * relative to phase starts, unknown keys, damaged records and index files, and the event cache.
 * Tests either load in one step or write the files and open them separately, so that a file can be
 * changed while the database holds it open.
 */
#include "tovrel_lib/src/feed/feed_database.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/common/compress.h"
#include "testing/common/hex_bytes.h"
#include "tovrel_lib/src/feed/feed_fixture.h"

namespace tovrel::feed {
namespace {

using testing_tools::hex_bytes;
using testing::HasSubstr;
using testing_tools::write_file;
using testing_tools::zstd_compress;
using testing_tools::feed::RecordFields;

// Serializes one event with append_json, so a test can compare a whole event with one string.
std::string json_of(const FeedEvent& event) {
  std::string out;
  append_json(out, event);
  return out;
}

// ---- loading ----

class FeedLoadTest : public testing::Test {
 protected:
  // The smallest valid set of files: no events at all.
  void SetUp() override {
    write_file(fixture_.file("ids"), hex_bytes("94 80 80 80 80"));
    write_file(fixture_.file("tags"), zstd_compress(hex_bytes("93 80 80 80")));
    // An empty index file holds no records, so the feed loads with no events.
    write_file(fixture_.file("index"), std::vector<std::uint8_t>{});
    write_file(fixture_.file("dict"), std::string("a raw-content dictionary"));
    write_file(fixture_.file("data"), std::vector<std::uint8_t>{});
  }
  // Loads from the fixture's five files in from_files' argument order; cache_size is the event
  // cache capacity, and these tests use 0, 1, 10 and 50.
  Result<FeedDatabase> load(std::size_t cache_size = 50) {
    return FeedDatabase::from_files(fixture_.file("index"), fixture_.file("data"), fixture_.file("dict"),
                                    fixture_.file("ids"), fixture_.file("tags"), cache_size);
  }

  FeedFixture fixture_;
};

TEST_F(FeedLoadTest, SmallestFilesLoadAsAnEmptyFeed) {
  for (std::size_t cache_size : {0, 50}) {
    auto db = load(cache_size);
    ASSERT_TRUE(db.has_value()) << db.error().message();
    EXPECT_EQ(db->event_count(), 0u);
    auto events = db->events_before(platform::time::UtcDateTime::from_unix_seconds(2000000000), 10, kAnyCategory);
    ASSERT_TRUE(events.has_value());
    EXPECT_TRUE(events->empty());
  }
}

TEST_F(FeedLoadTest, ATagTableMayBeSplitAcrossFrames) {
  // The tag table's bytes are compressed as two frames, which the decompressing source must read
  // as one continuous stream.
  auto tags = zstd_compress(hex_bytes("93 81 01"));
  auto rest = zstd_compress(hex_bytes("91 98 0102030405060708 80 80"));
  tags.insert(tags.end(), rest.begin(), rest.end());
  write_file(fixture_.file("tags"), tags);
  write_file(fixture_.file("ids"), hex_bytes("94 81 C4 10 01000000000000000000000000000001 01 80 80 80"));
  auto db = load();
  ASSERT_TRUE(db.has_value()) << db.error().message();
  // The team's one key is not in the (empty) key index.
  auto events = db->events_by_tag_and_time(platform::time::UtcDateTime::from_unix_seconds(0x03040506),
                                           platform::Uuid::from_bytes(test_uuid(kTeamTag, 1)), TagKind::Team, 10,
                                           kAnyCategory);
  ASSERT_FALSE(events.has_value());
  EXPECT_EQ(events.error().message(), "entity not found");
}

TEST_F(FeedLoadTest, AnIndexThatIsNotZstandardLoadsAsEmpty) {
  // Text that is not a Zstandard stream loads as an empty index rather than failing, unlike a tag
  // table that is not compressed, which fails with an IO error.
  write_file(fixture_.file("index"), std::string("definitely not a zstandard stream"));
  auto db = load();
  ASSERT_TRUE(db.has_value()) << db.error().message();
  EXPECT_EQ(db->event_count(), 0u);
}

// Each case damages one file, and a later file in loading order in a way that
// would fail differently, so the message shows which was reported.
TEST_F(FeedLoadTest, ReportsTheFirstFailureInLoadingOrder) {
  const std::string kMissing = "IO/ERR No such file or directory (os error 2)";
  const std::string kDirectory = "DIR";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> damage;  // file -> hex bytes, "" removes, DIR makes a directory
    std::string message;
  } cases[] = {
      {"id table missing", {{"ids", ""}, {"tags", "93 80 80"}}, kMissing},
      {"id table of three maps", {{"ids", "93 80 80 80"}, {"tags", ""}},
       "MSGPACKERR invalid length 3, expected a tuple of size 4"},
      {"UUID key as text", {{"ids", "94 81 A2 6162 01 80 80 80"}},
       "MSGPACKERR invalid type: string \"ab\", expected 16 bytes"},
      {"id table cut short", {{"ids", "94 80 80"}, {"tags", ""}}, "MSGPACKERR IO error while reading marker: "},
      {"tag table missing", {{"tags", ""}, {"dict", kDirectory}}, kMissing},
      {"tag table not compressed", {{"tags", "93 80 80 80"}, {"dict", ""}}, "IO/ERR "},
      {"tag table of two maps", {{"tags", "zstd 92 80 80"}, {"index", ""}},
       "MSGPACKERR invalid length 2, expected a tuple of size 3"},
      // The whole tag table stream must be sound, also past the table's end,
      // and its damage outranks what decoding found.
      {"tag table followed by damage", {{"tags", "zstd+junk 93 80 80 80"}, {"index", ""}},
       "IO/ERR Unknown frame descriptor"},
      {"tag table cut inside its frame", {{"tags", "zstd-cut 93 80 80 80"}, {"index", ""}}, "IO/ERR incomplete frame"},
      {"tag table of two maps, then damage", {{"tags", "zstd+junk 92 80 80"}, {"index", ""}},
       "IO/ERR Unknown frame descriptor"},
      // Lists read before the damage are already being indexed by then.
      {"tag table cut after its first list", {{"tags", "zstd 93 81 01 91 98 01 01 00 00 00 01 00 00"}, {"dict", kDirectory}},
       "MSGPACKERR IO error while reading marker: "},
      {"index missing", {{"index", ""}, {"dict", kDirectory}}, kMissing},
      {"dictionary unreadable", {{"dict", kDirectory}, {"data", ""}}, "IO/ERR Is a directory (os error 21)"},
      {"data file missing", {{"data", ""}}, kMissing},
  };
  // SetUp rewrites the valid files before each case, and the damaged files are removed after it,
  // so every case starts from the same valid set.
  for (const auto& c : cases) {
    SetUp();
    for (const auto& [name, bytes] : c.damage) {
      std::string path = fixture_.file(name);
      // Removing the file first lets a directory or new bytes take its place; an empty damage
      // string leaves the file missing.
      std::filesystem::remove(path);
      if (bytes == kDirectory) {
        std::filesystem::create_directory(path);
      } else if (bytes.starts_with("zstd ")) {
        write_file(path, zstd_compress(hex_bytes(bytes.substr(5))));
      } else if (bytes.starts_with("zstd+junk ")) {
        auto compressed = zstd_compress(hex_bytes(bytes.substr(10)));
        for (char junk : std::string("not a frame")) compressed.push_back(static_cast<std::uint8_t>(junk));
        write_file(path, compressed);
      } else if (bytes.starts_with("zstd-cut ")) {
        // zstd-cut drops the frame's last two bytes, so decompression ends inside the frame.
        auto compressed = zstd_compress(hex_bytes(bytes.substr(9)));
        compressed.resize(compressed.size() - 2);
        write_file(path, compressed);
      } else if (!bytes.empty()) {
        write_file(path, hex_bytes(bytes));
      }
    }
    auto db = load();
    ASSERT_FALSE(db.has_value()) << c.what;
    EXPECT_THAT(db.error().message(), testing::StartsWith(c.message)) << c.what;
    for (const auto& [name, bytes] : c.damage) std::filesystem::remove(fixture_.file(name));
  }
}

// ---- reading events ----

TEST(FeedReadTest, BuildsTheEventFromKeyRecordAndIdTable) {
  FeedFixture feed;
  // Records name teams, players and games by index; decode_event maps each list through its own id
  // table map, so player 700 and team 2 come out as their UUIDs.
  feed.contents.ids.teams = {{test_uuid(kTeamTag, 1), 1}, {test_uuid(kTeamTag, 2), 2}};
  feed.contents.ids.players = {{test_uuid(kPlayerTag, 7), 700}};
  feed.contents.ids.games = {{test_uuid(kGameTag, 9), 9}};
  RecordFields fields;
  fields.category = -1;
  fields.type = 12;
  fields.day = 99;
  fields.description = "Line \"one\"\nline two";
  // Order and duplicates are kept: player 700 appears twice, and the teams come out in record
  // order, 2 then 1.
  fields.players = {700, 700};
  fields.teams = {2, 1};
  fields.games = {9};
  // {"b": 1, "a": [0.1 as float 32, NaN, infinity as float 32], "b": 2}
  fields.metadata = hex_bytes("83 A162 01 A161 93 CA3DCCCCCD CB7FF8000000000000 CA7F800000 A162 02");
  // No phase start is known for season 11, phase 2, so the time value is read as Unix seconds:
  // 1600000000 is 2020-09-13T12:26:40Z.
  auto key = feed.add(event_key(11, 2, 1600000000), fields);
  FeedDatabase db = feed.load();

  auto event = db.read_event(key);
  ASSERT_TRUE(event.has_value()) << event.error().message();
  // The id is nil because only phase 13 records carry one; the metadata keeps the repeated key b
  // at its first place with its last value, widens float 32 values to double, and writes NaN and
  // infinity as null.
  EXPECT_EQ(json_of(*event),
            "{\"id\":\"00000000-0000-0000-0000-000000000000\",\"category\":-1,\"created\":\"2020-09-13T12:26:40Z\","
            "\"day\":99,\"description\":\"Line \\\"one\\\"\\nline two\",\"nuts\":0,\"phase\":2,"
            "\"playerTags\":[\"02000000-0000-0000-0000-000000000007\",\"02000000-0000-0000-0000-000000000007\"],"
            "\"gameTags\":[\"03000000-0000-0000-0000-000000000009\"],"
            "\"teamTags\":[\"01000000-0000-0000-0000-000000000002\",\"01000000-0000-0000-0000-000000000001\"],"
            "\"type\":12,\"tournament\":-1,\"season\":11,\"metadata\":{\"b\":2,\"a\":[0.10000000149011612,null,null]}}");
}

TEST(FeedReadTest, PhaseThirteenCarriesItsIdAndOtherPhasesTheNilUuid) {
  FeedFixture feed;
  RecordFields fields;
  fields.id = test_uuid(0xEE, 0x42);
  fields.category = 4;
  // Phase 13 tells decode_feed_record to read an id from the record; for phase 12, the same fields
  // decode with the nil id.
  auto with_id = feed.add(event_key(3, 13, 1000), fields);
  auto without_id = feed.add(event_key(3, 12, 1000), fields);
  FeedDatabase db = feed.load();

  auto event = db.read_event(with_id);
  ASSERT_TRUE(event.has_value()) << event.error().message();
  EXPECT_EQ(event->id.to_string(), "ee000000-0000-0000-0000-000000000042");
  EXPECT_EQ(event->category, 4);
  event = db.read_event(without_id);
  ASSERT_TRUE(event.has_value()) << event.error().message();
  EXPECT_EQ(event->id, platform::Uuid::nil());
  EXPECT_EQ(event->category, 4);
}

TEST(FeedReadTest, CreationTimeCountsMillisecondsFromAKnownPhaseStart) {
  FeedFixture feed;
  // Entries are season, phase and start seconds; the second entry puts the start at the 32-bit
  // maximum, just as its key does with the time value.
  feed.contents.ids.phase_starts = {{5, 2, 1600000000}, {-128, 255, 4294967295u}};
  struct Case {
    testing_tools::feed::EventKey key;
    const char* created;
  } cases[] = {
      {event_key(5, 2, 90500), "2020-09-13T12:28:10.500Z"},
      {event_key(5, 3, 90500), "1970-01-02T01:08:20Z"},  // no start for (5, 3): seconds
      {event_key(6, 2, 1600000000), "2020-09-13T12:26:40Z"},
      {event_key(-128, 255, 4294967295u), "2106-03-28T23:31:02.295Z"},  // both maxima fit in 64 bits
      {event_key(5, 2, 0), "2020-09-13T12:26:40Z"},
  };
  for (const auto& c : cases) feed.add(c.key);
  FeedDatabase db = feed.load();
  // Worked case: (5, 2) starts at 1600000000 s, so 90500 ms later is 1600000090.500 s, or
  // 12:28:10.500; (5, 3) and season 6 have no start, so their values are whole seconds, and 90500
  // s is one day and 01:08:20.
  for (const auto& c : cases) {
    auto event = db.read_event(c.key);
    ASSERT_TRUE(event.has_value()) << c.created << ": " << event.error().message();
    EXPECT_EQ(platform::time::format_rfc3339(event->created), c.created);
  }
}

TEST(FeedReadTest, RecordsAtTheFileEdgesAreRead) {
  FeedFixture feed;
  feed.contents.leading_bytes = 16;  // the first record starts at byte 16
  RecordFields first;
  first.description = "first";
  RecordFields last;
  last.description = "last";
  auto k0 = feed.add(event_key(1, 1, 1), first);
  auto k1 = feed.add(event_key(1, 1, 2), last);  // end 0: runs to the end of the file
  FeedDatabase db = feed.load();
  // The first read checks that a range's start offset is honoured; the second checks that an end
  // of 0 reads up to the file's size.
  EXPECT_EQ(db.read_event(k0)->description, "first");
  EXPECT_EQ(db.read_event(k1)->description, "last");
}

TEST(FeedReadTest, UnknownKeysAreNotFound) {
  FeedFixture feed;
  auto key = feed.add(event_key(1, 1, 1));
  FeedDatabase db = feed.load();
  // Keys one byte short or one byte long, and the empty key, share bytes with a stored key yet are
  // not found, since only an exact 8-byte key has a position.
  std::vector<std::uint8_t> shorter(key.begin(), key.end() - 1);
  std::vector<std::uint8_t> longer(key.begin(), key.end());
  longer.push_back(0);
  auto absent = event_key(1, 1, 2);
  for (const auto& bad : {as_span(absent), std::span<const std::uint8_t>(shorter),
                          std::span<const std::uint8_t>(longer), std::span<const std::uint8_t>()}) {
    auto event = db.read_event(bad);
    ASSERT_FALSE(event.has_value());
    EXPECT_EQ(event.error().message(), "entity not found");
  }
  EXPECT_TRUE(db.read_event(key).has_value());
}

TEST(FeedReadTest, InconsistentRecordsFailWithoutHarmToTheStore) {
  FeedFixture feed;
  feed.contents.ids.teams = {{test_uuid(kTeamTag, 1), 1}};
  RecordFields bad_team;
  // Team 1 maps, but team 2 is not in the id table, so the mapping fails on the second index.
  bad_team.teams = {1, 2};
  RecordFields bad_game;
  bad_game.games = {5};
  RecordFields bad_text;
  // \xC3 opens a two-byte UTF-8 sequence that the description ends before completing, at index 3.
  bad_text.description = "caf\xC3";
  RecordFields good;
  good.teams = {1};
  auto k_team = feed.add(event_key(1, 1, 1), bad_team);
  auto k_game = feed.add(event_key(1, 1, 2), bad_game);
  auto k_text = feed.add(event_key(1, 1, 3), bad_text);
  auto k_good = feed.add(event_key(1, 1, 4), good);
  // The cache has room for all four keys, so only the rule that failed reads are never cached
  // makes the second round fail again.
  FeedDatabase db = feed.load(/*cache_size=*/10);

  struct Case {
    testing_tools::feed::EventKey key;
    const char* message;
  } cases[] = {
      {k_team, "IO/ERR feed event names team index 2, which the id table does not hold"},
      {k_game, "IO/ERR feed event names game index 5, which the id table does not hold"},
      {k_text, "IO/ERR feed event description is not valid UTF-8: incomplete utf-8 byte sequence from index 3"},
  };
  for (int round = 0; round < 2; ++round) {  // nothing was cached: the second round fails alike
    for (const auto& c : cases) {
      auto event = db.read_event(c.key);
      ASSERT_FALSE(event.has_value());
      EXPECT_EQ(event.error().message(), c.message);
    }
    // The good event reads in both rounds, so a failed decode leaves the reused buffers and the
    // decompressor usable for the next read.
    auto event = db.read_event(k_good);
    ASSERT_TRUE(event.has_value()) << event.error().message();
    EXPECT_EQ(event->team_tags->at(0), platform::Uuid::from_bytes(test_uuid(kTeamTag, 1)));
  }
}

TEST(FeedReadTest, DamagedStoredBytesFailAsIoErrors) {
  FeedFixture feed;
  auto k0 = feed.add(event_key(1, 1, 1));
  auto k1 = feed.add(event_key(1, 1, 2));
  feed.write();
  // Overwrite the first record's frame with garbage of the same length.
  auto size = std::filesystem::file_size(feed.files.path);
  // The database opens on intact files, so loading succeeds and only the stored bytes that later
  // reads fetch are damaged.
  auto db = feed.open();
  ASSERT_TRUE(db.has_value());
  std::filesystem::resize_file(feed.files.path, 0);
  std::vector<std::uint8_t> garbage(size, 0x5A);
  write_file(feed.files.path, garbage);
  // Every byte is 0x5A, so neither record decompresses, and both fail as IOError rather than as a
  // missing entity.
  for (const auto& key : {k0, k1}) {
    auto event = db->read_event(key);
    ASSERT_FALSE(event.has_value());
    EXPECT_EQ(event.error().kind(), TovrelError::Kind::IOError);
  }
  // A data file shorter than a record's range.
  std::filesystem::resize_file(feed.files.path, 3);
  // The range of k0 now reaches past the file's three bytes, so read_exact_at cannot fill the
  // buffer.
  auto event = db->read_event(k0);
  ASSERT_FALSE(event.has_value());
  EXPECT_EQ(event.error().message(), "IO/ERR failed to fill whole buffer");
}

// The data file stays open, so emptying it afterwards shows which reads
// still go to the file and which are answered from the event cache.
TEST(FeedReadTest, TheEventCacheAnswersRepeatedReads) {
  FeedFixture feed;
  auto a = feed.add(event_key(1, 1, 1));
  auto b = feed.add(event_key(1, 1, 2));
  feed.write();
  struct Case {
    std::size_t capacity;
    std::vector<testing_tools::feed::EventKey> before;  // reads while the file is intact
    testing_tools::feed::EventKey probe;                // read after emptying it
    bool probe_cached;
  } cases[] = {
      {50, {a}, a, true},
      {1, {a, b}, a, false},  // A, B, A decodes A twice
      {1, {a, b}, b, true},
      {0, {a}, a, false},
  };
  // Each case rewrites the files and opens a new database, so its cache starts empty.
  for (const auto& c : cases) {
    feed.write();
    auto db = feed.open(c.capacity);
    ASSERT_TRUE(db.has_value());
    std::optional<FeedEvent> first;
    for (const auto& key : c.before) {
      auto event = db->read_event(key);
      ASSERT_TRUE(event.has_value());
      if (key == c.probe) first = *event;
    }
    std::filesystem::resize_file(feed.files.path, 0);
    auto again = db->read_event(c.probe);
    // With capacity 1, reading b after a evicts a, so a must be decoded from the emptied file and
    // fails, while b is answered from the cache.
    EXPECT_EQ(again.has_value(), c.probe_cached) << "capacity " << c.capacity;
    if (again.has_value()) {
      EXPECT_EQ(*again, *first);
    }
  }
}

// A pass of the time index that reads every event it meets (a category no
// event has) does not push an event that was asked for out of the cache.
TEST(FeedReadTest, APassOverTheFeedLeavesTheCacheToTheEventsAskedFor) {
  FeedFixture feed;
  auto a = feed.add(event_key(1, 1, 1));
  feed.add(event_key(1, 1, 2));
  feed.add(event_key(1, 1, 3));
  feed.write();
  // With room for only one event, any event the pass put in the cache would push a out.
  auto db = feed.open(1);
  ASSERT_TRUE(db.has_value());
  auto first = db->read_event(a);
  ASSERT_TRUE(first.has_value());
  // Category 99 matches no event, so the pass reads the events it meets and keeps none of them.
  auto none = db->events_before(platform::time::UtcDateTime::from_unix_seconds(2000000000), 10, 99);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  std::filesystem::resize_file(feed.files.path, 0);
  // The emptied file leaves only the cache to answer, so a was still there after the pass.
  auto again = db->read_event(a);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *first);
}

TEST(FeedReadTest, AnIndexDamagedInTheMiddleKeepsTheRecordsBeforeTheDamage) {
  FeedFixture feed;
  auto k0 = feed.add(event_key(1, 1, 1));
  auto k1 = feed.add(event_key(1, 1, 2));
  auto k2 = feed.add(event_key(1, 1, 3));
  feed.write();
  auto index = testing_tools::feed::encode_feed_index({{k0, 0}, {k1, 0}, {k2, 0}});
  // Index records are 10 bytes each, so the first frame holds k0 and k1; the eight bytes after it
  // are not a frame, and k2 follows in a frame of its own.
  auto stream = zstd_compress(std::span(index).first(20));
  stream.insert(stream.end(), {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x11, 0x22, 0x33});
  auto tail = zstd_compress(std::span(index).subspan(20));
  stream.insert(stream.end(), tail.begin(), tail.end());
  write_file(feed.files.index, stream);

  auto db = feed.open();
  ASSERT_TRUE(db.has_value()) << db.error().message();
  // Reading stops at the damage without failing the load: the two records before it stay, and k2
  // is unknown.
  EXPECT_EQ(db->event_count(), 2u);
  EXPECT_FALSE(db->read_event(k2).has_value());
}

TEST(FeedReadTest, ReadsRecordsCompressedWithATrainedDictionary) {
  FeedFixture feed;
  feed.contents.dictionary = testing_tools::feed::DictionaryKind::Trained;
  feed.contents.ids.players = {{test_uuid(kPlayerTag, 1), 1}};
  for (std::uint32_t i = 0; i < 400; ++i) {
    RecordFields fields;
    fields.description = "Player " + std::to_string(i % 17) + " hits a ground out to the shortstop.";
    fields.players = {1};
    fields.day = static_cast<std::int16_t>(i / 10);
    feed.add(event_key(12, 2, 1600000000 + i * 7), fields);
  }
  FeedDatabase db = feed.load();
  ASSERT_EQ(db.event_count(), 400u);
  // The last key: i = 399 gives time 1600000000 + 2793, description Player 8 since 399 % 17 = 8,
  // and day 399 / 10 = 39.
  auto event = db.read_event(event_key(12, 2, 1600000000 + 399 * 7));
  ASSERT_TRUE(event.has_value()) << event.error().message();
  EXPECT_EQ(event->description, "Player 8 hits a ground out to the shortstop.");
  EXPECT_EQ(event->day, 39);
}

}  // namespace
}  // namespace tovrel::feed
