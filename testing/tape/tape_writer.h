// Writes tape header and data files from plain values, so that a test or a
// benchmark states its fixture in a few lines:
//
//   testing_tape::TapeWriter tape;
//   auto& team = tape.entity("team-1", {{0, "/name"}});
//   tape.version(team, 100, Record().whole({{"name", "Crabs"}}));
//   tape.version(team, 200, Record().replace(0, "Lobsters"));
//   auto paths = tape.write(dir, "team");
//
// Header entries can be written in array form or in map form (field names or
// field numbers as keys), with every integer in a chosen MessagePack width
// and texts as str or bin. Records are compressed one Zstandard frame each,
// with the tape's dictionary when it has one. MessagePack is produced by an
// encoder independent of the one the server reads with.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace testing_tape {

using Bytes = std::vector<std::uint8_t>;
using Json = nlohmann::ordered_json;

// The MessagePack encoding of an integer. Compact picks the smallest
// unsigned form; the others force one marker (the Int forms are MessagePack's
// signed encodings, which the reader accepts for non-negative values).
enum class IntEncoding { Compact, Uint8, Uint16, Uint32, Uint64, Int8, Int16, Int32, Int64 };

// A JSON value as MessagePack (smallest integer forms, float 64, str texts).
Bytes pack_json(const Json& value);

// One patch record (uncompressed), built operation by operation. Path ids
// refer to the entity's path map.
class Record {
 public:
  Record& add(std::uint16_t path, const Json& value) { return op(0, {path}, pack_json(value)); }
  Record& remove(std::uint16_t path) { return op(1, {path}, {}); }
  Record& replace(std::uint16_t path, const Json& value) { return op(2, {path}, pack_json(value)); }
  Record& move(std::uint16_t to, std::uint16_t from) { return op(3, {to, from}, {}); }
  Record& copy(std::uint16_t to, std::uint16_t from) { return op(4, {to, from}, {}); }
  Record& test(std::uint16_t path, const Json& value) { return op(5, {path}, pack_json(value)); }
  Record& whole(const Json& document);
  // Any operation code with its path ids and raw value bytes (none: length 0).
  Record& op(std::uint8_t code, std::initializer_list<std::uint16_t> path_ids, const Bytes& value);
  // Bytes appended as they are (for truncated or otherwise broken records).
  Record& raw(const Bytes& bytes);

  const Bytes& bytes() const { return bytes_; }

 private:
  void put_u16(std::uint16_t value);
  Bytes bytes_;
};

struct Row {
  std::uint32_t time = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

enum class EntityForm { Array, MapNames, MapNumbers };

// One header entry.
struct Entity {
  std::string id;
  EntityForm form = EntityForm::Array;
  IntEncoding ints = IntEncoding::Compact;
  bool texts_as_bin = false;  // id, field names and path texts as bin
  std::uint64_t data_offset = 0;
  std::vector<Row> rows;
  std::map<std::uint16_t, std::string> path_map;
  std::optional<std::uint32_t> checkpoint_every;  // absent: not written
  std::optional<Json> base;                       // absent: not written
  // Map form only: raw MessagePack key/value pairs written after the fields.
  std::vector<std::pair<Bytes, Bytes>> extra_entries;
};

struct TapePaths {
  std::string header;
  std::string data;
  std::string dictionary;  // empty when the tape has none
};

class TapeWriter {
 public:
  // With a dictionary (raw content or trained) every record is compressed
  // with it.
  explicit TapeWriter(Bytes dictionary = {}) : dictionary_(std::move(dictionary)) {}

  // A new header entry; the reference stays valid as more are added.
  Entity& entity(std::string id, std::map<std::uint16_t, std::string> path_map = {});

  // Compresses the record into the data file and adds its row to the entity.
  Row& version(Entity& entity, std::uint32_t time, const Record& record);
  // Appends bytes to the data file, compressed as a record when `compress`
  // is set, and returns their range.
  Row append(std::span<const std::uint8_t> bytes, bool compress = true);

  Bytes header_msgpack() const;
  // The header file: header_msgpack() as one Zstandard frame.
  Bytes header_file() const;
  const Bytes& data_file() const { return data_; }
  const Bytes& dictionary() const { return dictionary_; }

  // Writes <dir>/<name>.header.riv.1, <dir>/<name>.riv.1 and, with a
  // dictionary, <dir>/<name>.dict.
  TapePaths write(const std::string& directory, const std::string& name) const;

 private:
  Bytes dictionary_;
  Bytes data_;
  std::deque<Entity> entities_;
};

}  // namespace testing_tape
