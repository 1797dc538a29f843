/*
 * Builds the five files of an event feed from in-memory descriptions. Record fields become
 * fixed-layout byte records, the id and tag tables become MessagePack, and the index becomes a run
 * of 10-byte entries. write_feed encodes every record once to choose a dictionary, then passes
 * each event to a FeedStreamWriter. The writer compresses each record against that dictionary,
 * appends the frame to feed.bin and keeps an index entry in memory. finish() must come last: it
 * closes the data file and only then writes the index, dictionary and both tables, so the index
 * covers every add() made before it.
 */
#include "testing/feed/feed_writer.h"

#define MSGPACK_NO_BOOST
#include <msgpack.hpp>

#include <stdexcept>

#include <zstd.h>

#include "testing/common/compress.h"

namespace testing_tools::feed {
namespace {

using Packer = msgpack::packer<msgpack::sbuffer>;

// Big-endian: put_u16(out, 0x1234) appends 0x12 then 0x34.
void put_u16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

Bytes to_bytes(const msgpack::sbuffer& buffer) {
  return Bytes(reinterpret_cast<const std::uint8_t*>(buffer.data()),
               reinterpret_cast<const std::uint8_t*>(buffer.data()) + buffer.size());
}

// Each UUID becomes a 16-byte bin key with its index as the value, in the order the pairs are
// given; duplicate UUIDs are written as repeated keys, not merged.
template <typename Index>
void pack_id_map(Packer& packer, const std::vector<std::pair<UuidBytes, Index>>& pairs) {
  packer.pack_map(static_cast<std::uint32_t>(pairs.size()));
  for (const auto& [uuid, index] : pairs) {
    packer.pack_bin(static_cast<std::uint32_t>(uuid.size()));
    packer.pack_bin_body(reinterpret_cast<const char*>(uuid.data()), static_cast<std::uint32_t>(uuid.size()));
    packer.pack_uint64(index);  // the smallest encoding that fits; readers accept any
  }
}

// Keys are packed as arrays of one-byte integers rather than as bin, one integer per key byte, so
// keys of any length fit; an empty key list becomes an empty array.
template <typename Index>
void pack_tag_map(Packer& packer, const std::vector<std::pair<Index, std::vector<Bytes>>>& lists) {
  packer.pack_map(static_cast<std::uint32_t>(lists.size()));
  for (const auto& [index, keys] : lists) {
    packer.pack_uint64(index);
    packer.pack_array(static_cast<std::uint32_t>(keys.size()));
    for (const Bytes& key : keys) {
      packer.pack_array(static_cast<std::uint32_t>(key.size()));
      for (std::uint8_t byte : key) packer.pack_uint8(byte);
    }
  }
}

void write(const std::string& path, const Bytes& bytes) { testing_tools::write_file(path, bytes); }

}  // namespace

// A negative season keeps its bit pattern: event_key(-1, 13, 1600000000) gives FF 0D 5F 5E 10 00
// 00 00.
EventKey event_key(std::int8_t season, std::uint8_t phase, std::uint32_t time_value, std::uint16_t tail) {
  return {static_cast<std::uint8_t>(season),    phase,
          static_cast<std::uint8_t>(time_value >> 24), static_cast<std::uint8_t>(time_value >> 16),
          static_cast<std::uint8_t>(time_value >> 8),  static_cast<std::uint8_t>(time_value),
          static_cast<std::uint8_t>(tail >> 8),        static_cast<std::uint8_t>(tail)};
}

// test_uuid(2, 300) is 02, thirteen zero bytes, then 01 2C.
UuidBytes test_uuid(std::uint8_t tag, std::uint16_t n) {
  UuidBytes uuid{};
  uuid[0] = tag;
  uuid[14] = static_cast<std::uint8_t>(n >> 8);
  uuid[15] = static_cast<std::uint8_t>(n);
  return uuid;
}

// Fields go out in a fixed big-endian order, with the id only when asked. The signed type and day
// keep their bit pattern, so type -1 is written FF FF. A record with description "hi", one player
// 3 and nothing else is 15 bytes: category 00, type 00 00, day 00 00, length 00 02, 'h' 'i', 01 00
// 03, team count 00, game count 00, metadata 80.
Bytes encode_feed_record(const RecordFields& fields, bool with_id) {
  Bytes out;
  if (with_id) out.insert(out.end(), fields.id.begin(), fields.id.end());
  out.push_back(static_cast<std::uint8_t>(fields.category));
  put_u16(out, static_cast<std::uint16_t>(fields.type));
  put_u16(out, static_cast<std::uint16_t>(fields.day));
  put_u16(out, static_cast<std::uint16_t>(fields.description.size()));
  out.insert(out.end(), fields.description.begin(), fields.description.end());
  out.push_back(static_cast<std::uint8_t>(fields.players.size()));
  for (std::uint16_t player : fields.players) put_u16(out, player);
  // Team indices take one byte each, while players and games take two.
  out.push_back(static_cast<std::uint8_t>(fields.teams.size()));
  out.insert(out.end(), fields.teams.begin(), fields.teams.end());
  out.push_back(static_cast<std::uint8_t>(fields.games.size()));
  for (std::uint16_t game : fields.games) put_u16(out, game);
  // Metadata is appended without a length, so it runs to the end of the record.
  out.insert(out.end(), fields.metadata.begin(), fields.metadata.end());
  return out;
}

Bytes encode_id_table(const IdTableContents& contents) {
  msgpack::sbuffer buffer;
  Packer packer(buffer);
  // The table is a four-element array: the team, player and game maps, then a map from [season,
  // phase] arrays to each phase's start.
  packer.pack_array(4);
  pack_id_map(packer, contents.teams);
  pack_id_map(packer, contents.players);
  pack_id_map(packer, contents.games);
  // Season is packed signed so that negative seasons round-trip, while phase and start are packed
  // unsigned.
  packer.pack_map(static_cast<std::uint32_t>(contents.phase_starts.size()));
  for (const auto& [season, phase, start] : contents.phase_starts) {
    packer.pack_array(2);
    packer.pack_int64(season);
    packer.pack_uint64(phase);
    packer.pack_uint64(start);
  }
  return to_bytes(buffer);
}

Bytes encode_tag_table(const TagTableContents& contents) {
  msgpack::sbuffer buffer;
  Packer packer(buffer);
  packer.pack_array(3);
  pack_tag_map(packer, contents.teams);
  pack_tag_map(packer, contents.players);
  pack_tag_map(packer, contents.games);
  return to_bytes(buffer);
}

// Each entry is the 8-byte key followed by a 2-byte big-endian length, hence the reserve of 10
// bytes per record. No header or count comes before the entries.
Bytes encode_feed_index(const std::vector<IndexRecord>& records) {
  Bytes out;
  out.reserve(records.size() * 10);
  for (const IndexRecord& record : records) {
    out.insert(out.end(), record.key.begin(), record.key.end());
    put_u16(out, record.length);
  }
  return out;
}

Bytes make_dictionary(const std::vector<Bytes>& records, DictionaryKind kind) {
  constexpr std::size_t kCapacity = 16 * 1024;
  constexpr std::size_t kMinTrainingSamples = 64;
  // Training is tried only for the Trained kind with at least kMinTrainingSamples records. A
  // runtime_error from zstd_train_dictionary also drops to raw content.
  if (kind == DictionaryKind::Trained && records.size() >= kMinTrainingSamples) {
    try {
      return zstd_train_dictionary(records, kCapacity);
    } catch (const std::runtime_error&) {
      // Too little variety to train on: use raw content below.
    }
  }
  // Raw content: the first records' bytes, which later records resemble.
  Bytes dictionary;
  // The size check comes before each append, so the last record copied can carry the dictionary
  // past kCapacity. With no records, the dictionary stays empty until the padding below.
  for (const Bytes& record : records) {
    if (dictionary.size() >= kCapacity) break;
    dictionary.insert(dictionary.end(), record.begin(), record.end());
  }
  if (dictionary.size() < 8) dictionary.resize(8, 0x20);  // zstd wants a few bytes of content
  return dictionary;
}

// Owns the zstd context and the prepared dictionary. The zstd free functions accept null, so a
// partly built Compressor is also released, including when the constructor throws after creating
// it.
struct FeedStreamWriter::Compressor {
  ZSTD_CCtx* cctx = nullptr;
  ZSTD_CDict* cdict = nullptr;
  ~Compressor() {
    ZSTD_freeCDict(cdict);
    ZSTD_freeCCtx(cctx);
  }
};

// Members initialise in declaration order, so files_ is ready when data_ opens files_.path. The
// data file is truncated, not appended to.
FeedStreamWriter::FeedStreamWriter(const std::string& directory, Bytes dictionary, std::uint16_t leading_bytes)
    : files_{directory + "/index.zst", directory + "/feed.bin", directory + "/feed.dict", directory + "/ids.msgpack",
             directory + "/tags.zst"},
      dictionary_(std::move(dictionary)),
      compressor_(std::make_unique<Compressor>()),
      data_(files_.path, std::ios::binary | std::ios::trunc),
      previous_length_(leading_bytes) {
  constexpr int kLevel = 3;
  compressor_->cctx = ZSTD_createCCtx();
  // Level 3 is fixed for every frame, and each add() reuses this prepared dictionary.
  compressor_->cdict = ZSTD_createCDict(dictionary_.data(), dictionary_.size(), kLevel);
  if (compressor_->cctx == nullptr || compressor_->cdict == nullptr) throw std::runtime_error("zstd set-up failed");
  // The filler is zero bytes, and previous_length_ starts at leading_bytes. With leading_bytes 5,
  // the first record starts at offset 5 and its index entry carries 5.
  std::vector<char> filler(leading_bytes, 0);
  data_.write(filler.data(), static_cast<std::streamsize>(filler.size()));
}

FeedStreamWriter::~FeedStreamWriter() = default;

// Entry k holds the compressed length of record k−1, so offsets are running sums. With no filler
// and frames of 40 and 35 bytes, the entries hold 0, 40 and 35, and the records start at 0, 40 and
// 75.
void FeedStreamWriter::add(const EventKey& key, const RecordFields& fields) {
  constexpr std::uint8_t kPhaseWithId = 13;
  // Each index record carries the length of the record before it; the first
  // carries the offset of the first record. Only the last record may be
  // longer than 16 bits can say.
  if (last_was_long_) throw std::runtime_error("a stored record other than the last must fit in 65535 bytes");
  // key[1] is event_key's phase byte, so only phase-13 records carry their id.
  Bytes record = encode_feed_record(fields, key[1] == kPhaseWithId);
  // The buffer is sized to zstd's worst case so that compression cannot run out of room.
  Bytes frame(ZSTD_compressBound(record.size()));
  std::size_t n = ZSTD_compress_usingCDict(compressor_->cctx, frame.data(), frame.size(), record.data(), record.size(),
                                           compressor_->cdict);
  if (ZSTD_isError(n)) throw std::runtime_error(ZSTD_getErrorName(n));
  index_.push_back({key, previous_length_});
  // The check above looks at the previous frame, so a frame longer than 65535 bytes is accepted
  // and only a following add() throws. That is why the truncating cast below cannot reach an index
  // entry.
  last_was_long_ = n > UINT16_MAX;
  previous_length_ = static_cast<std::uint16_t>(n);
  data_.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(n));
}

FeedFiles FeedStreamWriter::finish(const IdTableContents& ids, const TagTableContents& tags) {
  // Closing flushes buffered frames, so the stream state checked next reflects every write to
  // feed.bin.
  data_.close();
  if (!data_) throw std::runtime_error("cannot write " + files_.path);
  // The index and tag table are stored through zstd_compress, while the dictionary and id table
  // are written as they are.
  write(files_.index, zstd_compress(encode_feed_index(index_)));
  write(files_.dict, dictionary_);
  write(files_.id_table, encode_id_table(ids));
  write(files_.tag_table, zstd_compress(encode_tag_table(tags)));
  return files_;
}

FeedFiles write_feed(const std::string& directory, const FeedContents& contents) {
  constexpr std::uint8_t kPhaseWithId = 13;
  // Records are encoded here only to choose the dictionary; add() encodes each one again and
  // compresses it with that dictionary.
  std::vector<Bytes> records;
  records.reserve(contents.events.size());
  for (const FeedEventContents& event : contents.events) {
    records.push_back(encode_feed_record(event.fields, event.key[1] == kPhaseWithId));
  }
  FeedStreamWriter writer(directory, make_dictionary(records, contents.dictionary), contents.leading_bytes);
  for (const FeedEventContents& event : contents.events) writer.add(event.key, event.fields);
  return writer.finish(contents.ids, contents.tags);
}

}  // namespace testing_tools::feed
