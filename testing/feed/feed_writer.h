// Writers of the five feed files for tests and benchmarks: the id table and
// the tag table (MessagePack, the tag table Zstandard-compressed), the feed
// index (10-byte records with the shifted length fields, compressed), the
// data file (one frame per record, made with the dictionary) and the
// dictionary itself (trained from the records, or raw content).
//
// The pieces are also available one by one so that tests can damage or
// hand-craft any of them.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace testing_tools::feed {

using Bytes = std::vector<std::uint8_t>;
using EventKey = std::array<std::uint8_t, 8>;
using UuidBytes = std::array<std::uint8_t, 16>;

// season, phase, big-endian time value, big-endian bytes 6-7.
EventKey event_key(std::int8_t season, std::uint8_t phase, std::uint32_t time_value, std::uint16_t tail = 0);
// A UUID whose bytes are all zero except the last two (big-endian n), with a
// tag byte in front so that teams, players and games differ.
UuidBytes test_uuid(std::uint8_t tag, std::uint16_t n);

// The fields of one stored record. The id is written only for phase 13.
struct RecordFields {
  UuidBytes id{};
  std::int8_t category = 0;
  std::int16_t type = 0;
  std::int16_t day = 0;
  std::string description;
  std::vector<std::uint16_t> players;
  std::vector<std::uint8_t> teams;
  std::vector<std::uint16_t> games;
  Bytes metadata{0x80};  // one MessagePack value; {} by default
};
// The decompressed record bytes (counts are written modulo 256).
Bytes encode_feed_record(const RecordFields& fields, bool with_id);

struct IdTableContents {
  std::vector<std::pair<UuidBytes, std::uint8_t>> teams;
  std::vector<std::pair<UuidBytes, std::uint16_t>> players;
  std::vector<std::pair<UuidBytes, std::uint16_t>> games;
  std::vector<std::tuple<std::int8_t, std::uint8_t, std::uint32_t>> phase_starts;  // season, phase, start
};
// The id table file as it is stored (uncompressed MessagePack).
Bytes encode_id_table(const IdTableContents& contents);

struct TagTableContents {
  // Each key list holds EventKeys of any length, written as integer arrays.
  std::vector<std::pair<std::uint8_t, std::vector<Bytes>>> teams;
  std::vector<std::pair<std::uint16_t, std::vector<Bytes>>> players;
  std::vector<std::pair<std::uint16_t, std::vector<Bytes>>> games;
};
// The decompressed tag table (MessagePack); compress it to store it.
Bytes encode_tag_table(const TagTableContents& contents);

struct IndexRecord {
  EventKey key;
  std::uint16_t length;
};
// The decompressed feed index; compress it to store it.
Bytes encode_feed_index(const std::vector<IndexRecord>& records);

enum class DictionaryKind { Trained, RawContent };

struct FeedEventContents {
  EventKey key;
  RecordFields fields;
};

struct FeedFiles {
  std::string index;
  std::string path;
  std::string dict;
  std::string id_table;
  std::string tag_table;
};

struct FeedContents {
  IdTableContents ids;
  TagTableContents tags;
  std::vector<FeedEventContents> events;  // in data-file order
  DictionaryKind dictionary = DictionaryKind::RawContent;
  std::uint16_t leading_bytes = 0;  // filler before the first record
};

// Writes the five files into `directory` (which must exist) as index.zst,
// feed.bin, feed.dict, ids.msgpack and tags.zst. A trained dictionary falls
// back to raw content when there are too few records to train on.
FeedFiles write_feed(const std::string& directory, const FeedContents& contents);

// A dictionary for these records: trained from them when asked and there are
// enough of them, else raw content (the first records' bytes).
Bytes make_dictionary(const std::vector<Bytes>& records, DictionaryKind kind);

// Writes a feed one event at a time, for feeds too large to describe whole:
// records are compressed and appended to the data file as they come, and the
// index, tables and dictionary are written by finish().
class FeedStreamWriter {
 public:
  FeedStreamWriter(const std::string& directory, Bytes dictionary, std::uint16_t leading_bytes = 0);
  ~FeedStreamWriter();
  FeedStreamWriter(const FeedStreamWriter&) = delete;
  FeedStreamWriter& operator=(const FeedStreamWriter&) = delete;

  void add(const EventKey& key, const RecordFields& fields);
  FeedFiles finish(const IdTableContents& ids, const TagTableContents& tags);

 private:
  struct Compressor;
  FeedFiles files_;
  Bytes dictionary_;
  std::unique_ptr<Compressor> compressor_;
  std::ofstream data_;
  std::vector<IndexRecord> index_;
  std::uint16_t previous_length_;
  bool last_was_long_ = false;
};

}  // namespace testing_tools::feed
