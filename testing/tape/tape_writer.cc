/*
 * Writes tape test files: a data file of record bytes, zstd-compressed with a dictionary when
 * asked, and a zstd-compressed MessagePack header that maps entity ids to their rows, path maps
 * and options. Record builds one patch record from opcodes, big-endian 16-bit path ids and
 * length-prefixed values. TapeWriter::version appends a record to the data and adds a row holding
 * its time and byte range to the entity. Per-entity settings choose array or map form, integer
 * widths, str or bin text and raw extra entries. Entities and versions must be added before
 * header_msgpack or write is called.
 */
#include "testing/tape/tape_writer.h"

#include <stdexcept>

#define MSGPACK_NO_BOOST
#include <msgpack.hpp>

#include "testing/common/compress.h"

namespace testing_tape {

namespace {

using Packer = msgpack::packer<msgpack::sbuffer>;

Bytes to_bytes(const msgpack::sbuffer& buffer) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(buffer.data());
  return Bytes(data, data + buffer.size());
}

// Recursively maps each JSON type to its MessagePack counterpart: unsigned and signed numbers use
// the uint64 and int64 packers, and object keys are always written as str. Any other JSON type
// throws.
void pack_value(Packer& packer, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: packer.pack_nil(); break;
    case Json::value_t::boolean:
      if (value.get<bool>()) {
        packer.pack_true();
      } else {
        packer.pack_false();
      }
      break;
    case Json::value_t::number_unsigned: packer.pack_uint64(value.get<std::uint64_t>()); break;
    case Json::value_t::number_integer: packer.pack_int64(value.get<std::int64_t>()); break;
    case Json::value_t::number_float: packer.pack_double(value.get<double>()); break;
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      packer.pack_str(static_cast<std::uint32_t>(text.size()));
      packer.pack_str_body(text.data(), static_cast<std::uint32_t>(text.size()));
      break;
    }
    case Json::value_t::array:
      packer.pack_array(static_cast<std::uint32_t>(value.size()));
      for (const auto& element : value) pack_value(packer, element);
      break;
    case Json::value_t::object:
      packer.pack_map(static_cast<std::uint32_t>(value.size()));
      for (const auto& [key, member] : value.items()) {
        packer.pack_str(static_cast<std::uint32_t>(key.size()));
        packer.pack_str_body(key.data(), static_cast<std::uint32_t>(key.size()));
        pack_value(packer, member);
      }
      break;
    default: throw std::invalid_argument("pack_json: value has no MessagePack form here");
  }
}

// Compact lets the packer choose the smallest form, while the other encodings force a fixed width
// through a cast that truncates. For example, 200 with Int8 is packed as -56.
void pack_int(Packer& packer, std::uint64_t value, IntEncoding encoding) {
  switch (encoding) {
    case IntEncoding::Compact: packer.pack_uint64(value); break;
    case IntEncoding::Uint8: packer.pack_fix_uint8(static_cast<std::uint8_t>(value)); break;
    case IntEncoding::Uint16: packer.pack_fix_uint16(static_cast<std::uint16_t>(value)); break;
    case IntEncoding::Uint32: packer.pack_fix_uint32(static_cast<std::uint32_t>(value)); break;
    case IntEncoding::Uint64: packer.pack_fix_uint64(value); break;
    case IntEncoding::Int8: packer.pack_fix_int8(static_cast<std::int8_t>(value)); break;
    case IntEncoding::Int16: packer.pack_fix_int16(static_cast<std::int16_t>(value)); break;
    case IntEncoding::Int32: packer.pack_fix_int32(static_cast<std::int32_t>(value)); break;
    case IntEncoding::Int64: packer.pack_fix_int64(static_cast<std::int64_t>(value)); break;
  }
}

void pack_text(Packer& packer, const std::string& text, bool as_bin) {
  auto size = static_cast<std::uint32_t>(text.size());
  if (as_bin) {
    packer.pack_bin(size);
    packer.pack_bin_body(text.data(), size);
  } else {
    packer.pack_str(size);
    packer.pack_str_body(text.data(), size);
  }
}

// A numbered key uses the entity's integer encoding; a named key follows its str/bin choice.
void pack_field_key(Packer& packer, const Entity& entity, unsigned number, const char* name) {
  if (entity.form == EntityForm::MapNumbers) {
    pack_int(packer, number, entity.ints);
  } else {
    pack_text(packer, name, entity.texts_as_bin);
  }
}

void pack_entity(Packer& packer, msgpack::sbuffer& buffer, const Entity& entity) {
  const bool map_form = entity.form != EntityForm::Array;
  // Three fields are always present: data_offset, patches and path_map.
  std::uint32_t fields = 3;
  if (map_form) {
    fields += entity.checkpoint_every.has_value() ? 1 : 0;
    fields += entity.base.has_value() ? 1 : 0;
    // In map form the count includes the extra entries, which are appended raw at the end.
    packer.pack_map(fields + static_cast<std::uint32_t>(entity.extra_entries.size()));
  } else {
    // A base needs the checkpoint slot before it.
    if (entity.base.has_value()) {
      // In array form, an entity with a base but no checkpoint still gets five elements, because
      // the base sits in the slot after checkpoint.
      fields = 5;
    } else if (entity.checkpoint_every.has_value()) {
      fields = 4;
    }
    packer.pack_array(fields);
  }

  if (map_form) pack_field_key(packer, entity, 0, "data_offset");
  pack_int(packer, entity.data_offset, entity.ints);

  if (map_form) pack_field_key(packer, entity, 1, "patches");
  packer.pack_array(static_cast<std::uint32_t>(entity.rows.size()));
  for (const Row& row : entity.rows) {
    packer.pack_array(3);
    pack_int(packer, row.time, entity.ints);
    pack_int(packer, row.start, entity.ints);
    pack_int(packer, row.end, entity.ints);
  }

  if (map_form) pack_field_key(packer, entity, 2, "path_map");
  packer.pack_map(static_cast<std::uint32_t>(entity.path_map.size()));
  for (const auto& [id, pointer] : entity.path_map) {
    pack_int(packer, id, entity.ints);
    pack_text(packer, pointer, entity.texts_as_bin);
  }

  // Map form writes a checkpoint key only when one is set; array form also writes the slot when
  // only a base is present.
  if (entity.checkpoint_every.has_value() || (!map_form && entity.base.has_value())) {
    if (map_form) pack_field_key(packer, entity, 3, "checkpoint_every");
    // When no checkpoint is set, the slot is filled with this fixed value.
    pack_int(packer, entity.checkpoint_every.value_or(4294967295u), entity.ints);
  }
  if (entity.base.has_value()) {
    if (map_form) pack_field_key(packer, entity, 4, "base");
    pack_value(packer, *entity.base);
  }
  if (map_form) {
    for (const auto& [key, value] : entity.extra_entries) {
      // The raw bytes go straight into the buffer the packer writes to, so they land after the
      // packed fields. Each key and each value must be one complete MessagePack item for the map
      // count to match.
      buffer.write(reinterpret_cast<const char*>(key.data()), key.size());
      buffer.write(reinterpret_cast<const char*>(value.data()), value.size());
    }
  }
}

}  // namespace

Bytes pack_json(const Json& value) {
  msgpack::sbuffer buffer;
  Packer packer(&buffer);
  pack_value(packer, value);
  return to_bytes(buffer);
}

Record& Record::whole(const Json& document) {
  Bytes value = pack_json(document);
  // Writes opcode 6, then a 16-bit length and the packed document.
  bytes_.push_back(6);
  put_u16(static_cast<std::uint16_t>(value.size()));
  bytes_.insert(bytes_.end(), value.begin(), value.end());
  return *this;
}

Record& Record::op(std::uint8_t code, std::initializer_list<std::uint16_t> path_ids, const Bytes& value) {
  // The length field is 16 bits, so a longer value throws instead of being written with a wrong
  // length.
  if (value.size() > 0xffff) throw std::invalid_argument("Record: a value holds at most 65535 bytes");
  bytes_.push_back(code);
  // Each path id is written as two big-endian bytes, in the order given.
  for (std::uint16_t id : path_ids) put_u16(id);
  put_u16(static_cast<std::uint16_t>(value.size()));
  bytes_.insert(bytes_.end(), value.begin(), value.end());
  return *this;
}

// Appends bytes exactly as given, with no framing, so damaged or unusual records can be built.
Record& Record::raw(const Bytes& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

void Record::put_u16(std::uint16_t value) {
  // Big-endian: 0x1234 is written as 0x12 then 0x34.
  bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
  bytes_.push_back(static_cast<std::uint8_t>(value & 0xff));
}

Entity& TapeWriter::entity(std::string id, std::map<std::uint16_t, std::string> path_map) {
  Entity& entity = entities_.emplace_back();
  entity.id = std::move(id);
  entity.path_map = std::move(path_map);
  return entity;
}

Row TapeWriter::append(std::span<const std::uint8_t> bytes, bool compress) {
  Row row;
  // start and end are offsets into the data file, taken before and after the append. For a
  // compressed record they cover the zstd frame, not the plain bytes.
  row.start = data_.size();
  if (compress) {
    Bytes frame = testing_tools::zstd_compress(bytes, dictionary_);
    data_.insert(data_.end(), frame.begin(), frame.end());
  } else {
    data_.insert(data_.end(), bytes.begin(), bytes.end());
  }
  row.end = data_.size();
  return row;
}

Row& TapeWriter::version(Entity& entity, std::uint32_t time, const Record& record) {
  // The record is appended uncompressed; the row's time is set after the byte range is known.
  Row row = append(record.bytes());
  row.time = time;
  entity.rows.push_back(row);
  // The returned reference points into the entity's rows and stays valid only until another row is
  // pushed.
  return entity.rows.back();
}

Bytes TapeWriter::header_msgpack() const {
  msgpack::sbuffer buffer;
  Packer packer(&buffer);
  // The top-level map is keyed by entity id, written as str or bin according to each entity's own
  // setting.
  packer.pack_map(static_cast<std::uint32_t>(entities_.size()));
  for (const Entity& entity : entities_) {
    pack_text(packer, entity.id, entity.texts_as_bin);
    pack_entity(packer, buffer, entity);
  }
  return to_bytes(buffer);
}

// The header is compressed without passing the records' dictionary.
Bytes TapeWriter::header_file() const { return testing_tools::zstd_compress(header_msgpack()); }

TapePaths TapeWriter::write(const std::string& directory, const std::string& name) const {
  TapePaths paths;
  paths.header = directory + "/" + name + ".header.riv.1";
  paths.data = directory + "/" + name + ".riv.1";
  testing_tools::write_file(paths.header, header_file());
  testing_tools::write_file(paths.data, data_);
  // A dictionary file is written only when the writer holds a dictionary, and paths.dictionary is
  // set only in that case.
  if (!dictionary_.empty()) {
    paths.dictionary = directory + "/" + name + ".dict";
    testing_tools::write_file(paths.dictionary, dictionary_);
  }
  return paths;
}

}  // namespace testing_tape
