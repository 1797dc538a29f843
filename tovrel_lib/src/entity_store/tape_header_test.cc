/*
 * Tests the tape header reader on bytes built either by the shared TapeWriter helper or by hand
 * with msgpack-c's packer. Most tests decode uncompressed bytes from memory through read, and
 * error_of turns a failure into its message for exact comparison. The cases cover both entity
 * forms under every integer width and text kind, defaults, exact range storage, skipping unknown
 * keys, path map sharing, duplicate ids, and each error wording. They also cover the nesting limit
 * and input that ends early. A fixture with a temporary folder exercises read_tape_header_file,
 * including failures of the file and of the Zstandard stream.
 */
#include "tovrel_lib/src/entity_store/tape_header.h"

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#define MSGPACK_NO_BOOST
#include <msgpack.hpp>

#include "platform/io/byte_source.h"
#include "testing/common/compress.h"
#include "testing/common/temp_folder.h"
#include "testing/tape/tape_writer.h"

namespace tovrel::entity_store {
namespace {

using platform::json::Json;
using testing::HasSubstr;
using testing::StartsWith;
using testing_tape::Bytes;
using testing_tape::EntityForm;
using testing_tape::IntEncoding;
using Packer = msgpack::packer<msgpack::sbuffer>;

// Runs the callback on a fresh packer, then copies the packed bytes out of the sbuffer so they
// outlive it.
Bytes pack(const std::function<void(Packer&)>& write) {
  msgpack::sbuffer buffer;
  Packer packer(&buffer);
  write(packer);
  const auto* data = reinterpret_cast<const std::uint8_t*>(buffer.data());
  return Bytes(data, data + buffer.size());
}

// Always writes a str item, never a bin, with the text's byte length as its size.
void str(Packer& p, const std::string& text) {
  p.pack_str(static_cast<std::uint32_t>(text.size()));
  p.pack_str_body(text.data(), static_cast<std::uint32_t>(text.size()));
}

// The bytes are decoded without compression, so these tests exercise the decoder alone.
Result<EntityMap> read(const Bytes& bytes) {
  platform::MemorySource source(bytes);
  return read_tape_header(source);
}

// A success returns "(no error)", so an unexpected success shows up as a string mismatch. The
// error kind is checked as well, so every decode failure must be an MsgPackError.
std::string error_of(const Bytes& bytes) {
  Result<EntityMap> result = read(bytes);
  if (result.has_value()) return "(no error)";
  EXPECT_EQ(result.error().kind(), TovrelError::Kind::MsgPackError);
  return result.error().message();
}

// Every row of an entity as (time, start, end).
struct Row {
  std::uint32_t time;
  std::uint64_t start, end;
  // Defaulted equality and the stream operator let EXPECT_EQ on vectors of rows print which rows
  // differ.
  friend bool operator==(const Row&, const Row&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << "{" << row.time << ", " << row.start << ", " << row.end << "}";
  }
};
std::vector<Row> rows_of(const EntityData& data) {
  std::vector<Row> rows;
  for (const PatchRow& row : data.patches) {
    // Rows are read back through range_of, because the stored rows need not hold start and end as
    // given.
    RecordRange range = data.range_of(row);
    rows.push_back({row.time, range.start, range.end});
  }
  return rows;
}

// A header with one entity "e" whose EntityData the callback writes.
Bytes one_entity(const std::function<void(Packer&)>& write_entity) {
  return pack([&](Packer& p) {
    // One entry whose key is the str "e", followed by whatever value the callback writes.
    p.pack_map(1);
    str(p, "e");
    write_entity(p);
  });
}

// The three required fields as map entries with names: data_offset 0,
// no patches, an empty path map.
void required_map_entries(Packer& p) {
  str(p, "data_offset");
  p.pack_uint8(0);
  str(p, "patches");
  p.pack_array(0);
  str(p, "path_map");
  p.pack_map(0);
}

// Each level is a 1-element array holding the next, and the innermost array is empty. For example,
// levels 3 writes [[[]]].
void nested_arrays(Packer& p, int levels) {
  for (int i = 0; i < levels; ++i) p.pack_array(i + 1 < levels ? 1 : 0);
}

TEST(TapeHeaderTest, ArrayFormWithThreeElementsTakesTheDefaults) {
  testing_tape::TapeWriter tape;
  // This entity keeps TapeWriter's default form, which the test name says is the three-element
  // array. So checkpoint_every and base must come back as their defaults.
  auto& entity = tape.entity("e", {{0, "/a"}, {7, "/b/0"}});
  entity.data_offset = 42;
  entity.rows = {{100, 0, 10}, {200, 10, 25}};

  Result<EntityMap> header = read(tape.header_msgpack());
  ASSERT_TRUE(header.has_value()) << header.error().message();
  ASSERT_EQ(header->size(), 1u);
  const EntityData& data = header->at("e");
  EXPECT_EQ(data.data_offset, 42u);
  EXPECT_EQ(rows_of(data), (std::vector<Row>{{100, 0, 10}, {200, 10, 25}}));
  EXPECT_EQ(*data.path_map, (std::unordered_map<std::uint16_t, std::string>{{0, "/a"}, {7, "/b/0"}}));
  EXPECT_EQ(data.checkpoint_every, 4294967295u);
  EXPECT_EQ(data.base, Json::object());
}

// Every way of writing the same entity reads the same.
TEST(TapeHeaderTest, ArrayAndMapFormsInAnyIntegerWidthAndTextKindReadAlike) {
  struct Form {
    EntityForm form;
    IntEncoding ints;
    bool bin;
  };
  // These ten combinations mix each form with several signed and unsigned integer encodings, with
  // texts as bin in some of them.
  const Form forms[] = {
      {EntityForm::Array, IntEncoding::Compact, false},   {EntityForm::Array, IntEncoding::Uint64, true},
      {EntityForm::Array, IntEncoding::Int64, false},     {EntityForm::Array, IntEncoding::Int32, false},
      {EntityForm::MapNames, IntEncoding::Uint16, false}, {EntityForm::MapNames, IntEncoding::Uint32, true},
      {EntityForm::MapNames, IntEncoding::Int8, false},   {EntityForm::MapNumbers, IntEncoding::Compact, false},
      {EntityForm::MapNumbers, IntEncoding::Uint8, true}, {EntityForm::MapNumbers, IntEncoding::Uint64, false},
  };
  for (const Form& form : forms) {
    // The trace number combines form, integer encoding and bin flag, so a failure shows which
    // combination broke.
    SCOPED_TRACE(static_cast<int>(form.form) * 100 + static_cast<int>(form.ints) * 10 + form.bin);
    testing_tape::TapeWriter tape;
    // A non-ASCII UTF-8 id, which must read back the same whether it is written as str or as bin.
    auto& entity = tape.entity("team-\xc3\xa9", {{3, "/x"}});
    entity.form = form.form;
    entity.ints = form.ints;
    entity.texts_as_bin = form.bin;
    entity.data_offset = 9;
    entity.rows = {{120, 1, 127}};
    entity.checkpoint_every = 50;
    // A nested base makes read_json_value handle an object holding an array of a number and a
    // string.
    entity.base = Json{{"k", Json::array({1, "v"})}};

    Result<EntityMap> header = read(tape.header_msgpack());
    ASSERT_TRUE(header.has_value()) << header.error().message();
    const EntityData& data = header->at("team-\xc3\xa9");
    EXPECT_EQ(data.data_offset, 9u);
    EXPECT_EQ(rows_of(data), (std::vector<Row>{{120, 1, 127}}));
    EXPECT_EQ(data.path_map->at(3), "/x");
    EXPECT_EQ(data.checkpoint_every, 50u);
    EXPECT_EQ(data.base, (Json{{"k", Json::array({1, "v"})}}));
  }
}

// Rows are kept compactly; ranges without a compact form (reversed, or 4 GiB
// long and more) keep their exact ends among ordinary rows.
TEST(TapeHeaderTest, EveryRangeIsKeptExactly) {
  const std::vector<std::vector<Row>> entities = {
      {
          {1, 0, 0},
          {2, 10, 5},                                  // reversed
          {3, 5, 5 + 0xfffffffeull},                   // the longest compact range
          {4, 5, 5 + 0xffffffffull},                   // one byte longer
          {5, 0xffffffffffffff00ull, 0xffffffffffffffffull},
          {6, 0xffffffffffffffffull, 0},               // reversed, at the ends of the number range
          {7, 1, 0xffffffffffffffffull},
          {8, 100, 200},
      },
      {
          // Rows count their starts from the first row's.
          {1, 1000, 1010},
          {2, 999, 1000},                              // before the first row
          {3, 1000 + 0xffffffffull, 1000 + 0xffffffffull + 7},  // the farthest compact start
          {4, 1000 + 0x100000000ull, 1000 + 0x100000000ull + 7},
          {5, 1000, 1000},
          {6, 1020, 1030},
      },
  };
  testing_tape::TapeWriter tape;
  for (std::size_t i = 0; i < entities.size(); ++i) {
    // Each row list goes to its own entity, "e0" or "e1", so that rows are compared relative to
    // their own entity's first row.
    auto& entity = tape.entity("e" + std::to_string(i), {});
    for (const Row& row : entities[i]) entity.rows.push_back({row.time, row.start, row.end});
  }
  Result<EntityMap> header = read(tape.header_msgpack());
  ASSERT_TRUE(header.has_value()) << header.error().message();
  for (std::size_t i = 0; i < entities.size(); ++i) {
    EXPECT_EQ(rows_of(header->at("e" + std::to_string(i))), entities[i]) << i;
  }
}

TEST(TapeHeaderTest, ArrayFormWithFourElementsDefaultsOnlyTheBase) {
  // Four elements are written: offset, no patches, an empty path map, and checkpoint_every 3. Only
  // base is left to its default.
  Result<EntityMap> header = read(one_entity([](Packer& p) {
    p.pack_array(4);
    p.pack_uint8(0);
    p.pack_array(0);
    p.pack_map(0);
    p.pack_uint8(3);
  }));
  ASSERT_TRUE(header.has_value()) << header.error().message();
  EXPECT_EQ(header->at("e").checkpoint_every, 3u);
  EXPECT_EQ(header->at("e").base, Json::object());
}

TEST(TapeHeaderTest, MapFormSkipsUnknownNamesAndNumbersWithTheirValues) {
  testing_tape::TapeWriter tape;
  auto& entity = tape.entity("e", {{1, "/p"}});
  entity.form = EntityForm::MapNames;
  // Three keys that must all be skipped with their values: an unknown name whose value is nested,
  // the unknown number 7 with a float value, and 2^40 written as a fixed 64-bit unsigned.
  entity.extra_entries = {
      {pack([](Packer& p) { str(p, "extra"); }), pack([](Packer& p) {
         p.pack_map(1);
         str(p, "nested");
         p.pack_array(2);
         p.pack_nil();
         p.pack_bin(1);
         p.pack_bin_body("x", 1);
       })},
      {pack([](Packer& p) { p.pack_uint8(7); }), pack([](Packer& p) { p.pack_double(2.5); })},
      {pack([](Packer& p) { p.pack_fix_uint64(1ULL << 40); }), pack([](Packer& p) { p.pack_nil(); })},
  };
  Result<EntityMap> header = read(tape.header_msgpack());
  ASSERT_TRUE(header.has_value()) << header.error().message();
  EXPECT_EQ(header->at("e").path_map->at(1), "/p");
}

// Entities with equal path maps share one copy; a map that differs in one
// pointer, or holds one id more, keeps its own.
TEST(TapeHeaderTest, EqualPathMapsAreSharedAndOthersKept) {
  testing_tape::TapeWriter tape;
  // Entities a and b hold equal maps listed in different orders. Entity c differs in one pointer,
  // and entity d adds id 3.
  tape.entity("a", {{1, "/p"}, {2, "/q/0"}});
  tape.entity("b", {{2, "/q/0"}, {1, "/p"}});
  tape.entity("c", {{1, "/p"}, {2, "/q/1"}});
  tape.entity("d", {{1, "/p"}, {2, "/q/0"}, {3, "/r"}});
  Result<EntityMap> header = read(tape.header_msgpack());
  ASSERT_TRUE(header.has_value()) << header.error().message();
  // The shared copy is checked by pointer identity, not by content.
  EXPECT_EQ(header->at("a").path_map.get(), header->at("b").path_map.get());
  EXPECT_NE(header->at("a").path_map.get(), header->at("c").path_map.get());
  EXPECT_NE(header->at("a").path_map.get(), header->at("d").path_map.get());
  EXPECT_EQ(header->at("c").path_map->at(2), "/q/1");
  EXPECT_EQ(header->at("d").path_map->size(), 3u);
}

TEST(TapeHeaderTest, LaterEntryForTheSameIdReplacesTheEarlier) {
  testing_tape::TapeWriter tape;
  // The same id is written twice in the header, and the second entry must win.
  tape.entity("e").data_offset = 1;
  tape.entity("e").data_offset = 2;
  Result<EntityMap> header = read(tape.header_msgpack());
  ASSERT_TRUE(header.has_value()) << header.error().message();
  ASSERT_EQ(header->size(), 1u);
  EXPECT_EQ(header->at("e").data_offset, 2u);
}

TEST(TapeHeaderTest, BytesAfterTheMapAreNotRead) {
  Bytes bytes = pack([](Packer& p) { p.pack_map(0); });
  bytes.push_back(0xc1);  // never a valid marker
  Result<EntityMap> header = read(bytes);
  ASSERT_TRUE(header.has_value()) << header.error().message();
  EXPECT_TRUE(header->empty());
}

TEST(TapeHeaderTest, MalformedHeadersNameWhatWasExpected) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string message;
  };
  // Writes a three-element array-form entity whose patches hold exactly one row, written by the
  // callback.
  auto row_entity = [](const std::function<void(Packer&)>& row) {
    return one_entity([&](Packer& p) {
      p.pack_array(3);
      p.pack_uint8(0);
      p.pack_array(1);
      row(p);
      p.pack_map(0);
    });
  };
  // The callback writes the whole EntityData, which lets a case stop early or use a field of the
  // wrong type.
  auto array_entity = [](const std::function<void(Packer&)>& fields) {
    return one_entity([&](Packer& p) { fields(p); });
  };
  const std::vector<Case> cases = {
      {"top-level array", pack([](Packer& p) { p.pack_array(0); }),
       "invalid type: sequence, expected a map"},
      {"entity id not a text", pack([](Packer& p) {
         p.pack_map(1);
         p.pack_uint8(1);
       }),
       "invalid type: integer `1`, expected a string"},
      {"entity value a number", one_entity([](Packer& p) { p.pack_uint8(5); }),
       "invalid type: integer `5`, expected struct EntityData"},
      {"array form of 2", one_entity([](Packer& p) {
         p.pack_array(2);
         p.pack_uint8(0);
         p.pack_array(0);
       }),
       "invalid length 2, expected struct EntityData with 5 elements"},
      {"array form of 0", one_entity([](Packer& p) { p.pack_array(0); }),
       "invalid length 0, expected struct EntityData with 5 elements"},
      {"nil key", one_entity([](Packer& p) {
         p.pack_map(1);
         p.pack_nil();
         p.pack_nil();
       }),
       "invalid type: unit value, expected field identifier"},
      {"signed encoding of a field number", one_entity([](Packer& p) {
         p.pack_map(1);
         // A signed encoding of 0 is refused as a field key, even though signed encodings are
         // accepted as field values.
         p.pack_fix_int8(0);
         p.pack_uint8(0);
       }),
       "invalid type: integer `0`, expected field identifier"},
      {"float key", one_entity([](Packer& p) {
         p.pack_map(1);
         p.pack_double(1.5);
         p.pack_uint8(0);
       }),
       "invalid type: floating point `1.5`, expected field identifier"},
      {"missing path_map", one_entity([](Packer& p) {
         p.pack_map(2);
         str(p, "data_offset");
         p.pack_uint8(0);
         // Naming one field and numbering another within a map is accepted, so the only error left
         // is the missing path_map.
         p.pack_uint8(1);  // patches by number
         p.pack_array(0);
       }),
       "missing field `path_map`"},
      {"missing patches and path_map", one_entity([](Packer& p) {
         // Only the first missing required field is reported, in field order: patches comes before
         // path_map.
         p.pack_map(1);
         str(p, "data_offset");
         p.pack_uint8(0);
       }),
       "missing field `patches`"},
      {"missing everything", one_entity([](Packer& p) { p.pack_map(0); }), "missing field `data_offset`"},
      {"duplicate field by name and number", one_entity([](Packer& p) {
         p.pack_map(4);
         required_map_entries(p);
         // The key 1 is field number 1, which was already given by name as "patches".
         p.pack_uint8(1);
         p.pack_array(0);
       }),
       "duplicate field `patches`"},
      {"patches a map", array_entity([](Packer& p) {
         p.pack_array(3);
         p.pack_uint8(0);
         p.pack_map(0);
         p.pack_map(0);
       }),
       "invalid type: map, expected a sequence"},
      {"row of 2", row_entity([](Packer& p) {
         p.pack_array(2);
         p.pack_uint8(1);
         p.pack_uint8(2);
       }),
       "invalid length 2, expected a tuple of size 3"},
      {"row a number", row_entity([](Packer& p) { p.pack_uint8(1); }),
       "invalid type: integer `1`, expected a tuple of size 3"},
      {"row time nil", row_entity([](Packer& p) {
         p.pack_array(3);
         p.pack_nil();
         p.pack_uint8(0);
         p.pack_uint8(0);
       }),
       "invalid type: unit value, expected u32"},
      {"row time over 32 bits", row_entity([](Packer& p) {
         p.pack_array(3);
         p.pack_uint64(4294967296ULL);
         p.pack_uint8(0);
         p.pack_uint8(0);
       }),
       "invalid value: integer `4294967296`, expected u32"},
      {"row end negative", row_entity([](Packer& p) {
         p.pack_array(3);
         p.pack_uint8(0);
         p.pack_uint8(0);
         // A negative value in a signed encoding is rejected as an invalid value, not as an
         // invalid type.
         p.pack_int8(-1);
       }),
       "invalid value: integer `-1`, expected u64"},
      {"path_map an array", array_entity([](Packer& p) {
         p.pack_array(3);
         p.pack_uint8(0);
         p.pack_array(0);
         p.pack_array(0);
       }),
       "invalid type: sequence, expected a map"},
      {"path id over 16 bits", array_entity([](Packer& p) {
         p.pack_array(3);
         p.pack_uint8(0);
         p.pack_array(0);
         p.pack_map(1);
         p.pack_uint32(65536);
         str(p, "/a");
       }),
       "invalid value: integer `65536`, expected u16"},
      {"pointer not a text", array_entity([](Packer& p) {
         p.pack_array(3);
         p.pack_uint8(0);
         p.pack_array(0);
         p.pack_map(1);
         p.pack_uint8(1);
         p.pack_true();
       }),
       "invalid type: boolean `true`, expected a string"},
      {"data_offset negative", array_entity([](Packer& p) {
         // The array declares three elements but only data_offset is written. It fails on that
         // first element before the bytes run out.
         p.pack_array(3);
         p.pack_int8(-1);
       }),
       "invalid value: integer `-1`, expected u64"},
      {"checkpoint_every a float", array_entity([](Packer& p) {
         p.pack_array(4);
         p.pack_uint8(0);
         p.pack_array(0);
         p.pack_map(0);
         p.pack_double(1.5);
       }),
       "invalid type: floating point `1.5`, expected u32"},
      {"checkpoint_every over 32 bits", array_entity([](Packer& p) {
         p.pack_array(4);
         p.pack_uint8(0);
         p.pack_array(0);
         p.pack_map(0);
         p.pack_uint64(4294967296ULL);
       }),
       "invalid value: integer `4294967296`, expected u32"},
      {"base a bin", array_entity([](Packer& p) {
         p.pack_array(5);
         p.pack_uint8(0);
         p.pack_array(0);
         p.pack_map(0);
         p.pack_uint8(1);
         p.pack_bin(1);
         p.pack_bin_body("x", 1);
       }),
       "invalid type: byte array, expected any valid JSON value"},
      {"base object with a number key", array_entity([](Packer& p) {
         p.pack_array(5);
         p.pack_uint8(0);
         p.pack_array(0);
         p.pack_map(0);
         p.pack_uint8(1);
         p.pack_map(1);
         p.pack_uint8(1);
         p.pack_nil();
       }),
       "invalid type: integer `1`, expected a string key"},
      {"array form of 6", array_entity([](Packer& p) {
         // Five valid fields followed by a sixth element, so the length error comes only after all
         // five are decoded.
         p.pack_array(6);
         p.pack_uint8(0);
         p.pack_array(0);
         p.pack_map(0);
         p.pack_uint8(1);
         p.pack_nil();
         p.pack_nil();
       }),
       "invalid length 6, expected struct EntityData with 5 elements"},
  };
  for (const Case& c : cases) {
    // Every message carries the "MSGPACKERR " prefix in front of the decoder's own words.
    EXPECT_EQ(error_of(c.bytes), "MSGPACKERR " + c.message) << c.name;
  }
}

TEST(TapeHeaderTest, TextsMustBeUtf8) {
  Bytes bad_id = pack([](Packer& p) {
    p.pack_map(1);
    // A str holding the single byte 0xff, which is never valid UTF-8.
    p.pack_str(1);
    p.pack_str_body("\xff", 1);
  });
  EXPECT_THAT(error_of(bad_id), StartsWith("MSGPACKERR string found to be invalid utf8: "));
  Bytes bad_bin_pointer = one_entity([](Packer& p) {
    p.pack_array(3);
    p.pack_uint8(0);
    p.pack_array(0);
    p.pack_map(1);
    p.pack_uint8(1);
    // The same invalid byte inside a bin is reported as an invalid value of the byte array, not as
    // a UTF-8 error.
    p.pack_bin(1);
    p.pack_bin_body("\xff", 1);
  });
  EXPECT_EQ(error_of(bad_bin_pointer), "MSGPACKERR invalid value: byte array, expected a string");
}

TEST(TapeHeaderTest, NestingIsLimitedFromTheOutermostMap) {
  // The header map is level 1 and the entity's array level 2, so a base of
  // 1021 nested arrays reaches level 1023 and one more level is too deep.
  auto with_base_depth = [](int levels) {
    return one_entity([&](Packer& p) {
      p.pack_array(5);
      p.pack_uint8(0);
      p.pack_array(0);
      p.pack_map(0);
      p.pack_uint8(1);
      nested_arrays(p, levels);
    });
  };
  // 1021 nested arrays sit at the deepest allowed level. Adding one more level must fail.
  EXPECT_TRUE(read(with_base_depth(1021)).has_value());
  EXPECT_EQ(error_of(with_base_depth(1022)), "MSGPACKERR depth limit exceeded");

  // Skipped values count too.
  Bytes skipped = one_entity([](Packer& p) {
    p.pack_map(4);
    required_map_entries(p);
    str(p, "extra");
    // Under a skipped key the value starts at the same level as base would, so 1022 levels again
    // exceed the limit.
    nested_arrays(p, 1022);
  });
  EXPECT_EQ(error_of(skipped), "MSGPACKERR depth limit exceeded");
}

TEST(TapeHeaderTest, InputEndingEarlyIsAReadError) {
  // Empty input fails while reading the very first marker.
  EXPECT_THAT(error_of({}), StartsWith("MSGPACKERR IO error while reading marker: "));
  testing_tape::TapeWriter tape;
  tape.entity("e", {{0, "/a"}});
  Bytes cut = tape.header_msgpack();
  // Cutting the last two bytes leaves the path map's pointer text incomplete, so decoding hits the
  // end of input.
  cut.resize(cut.size() - 2);
  EXPECT_THAT(error_of(cut), StartsWith("MSGPACKERR IO error while reading "));
}

class TapeHeaderFileTest : public testing::Test {
 protected:
  testing_tools::TempFolder folder_{"tape-header"};
  // This must be declared after folder_, because members are initialised in declaration order and
  // dir_ reads folder_'s path.
  std::string dir_ = folder_.path();
};

TEST_F(TapeHeaderFileTest, ReadsAFileThroughTheDecompressingStream) {
  testing_tape::TapeWriter tape;
  tape.entity("a").data_offset = 1;
  tape.entity("b").data_offset = 2;
  auto paths = tape.write(dir_, "team");
  Result<EntityMap> header = read_tape_header_file(paths.header);
  ASSERT_TRUE(header.has_value()) << header.error().message();
  EXPECT_EQ(header->at("a").data_offset, 1u);
  EXPECT_EQ(header->at("b").data_offset, 2u);
}

TEST_F(TapeHeaderFileTest, FailuresOfTheFileAndOfItsStream) {
  // A file that cannot be opened fails before any decoding, so the error kind is IOError.
  Result<EntityMap> missing = read_tape_header_file(dir_ + "/absent.header.riv.1");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), TovrelError::Kind::IOError);

  // A frame cut short surfaces while decoding, inside the MessagePack error.
  testing_tape::TapeWriter tape;
  tape.entity("a", {{0, "/a"}});
  Bytes file = tape.header_file();
  // Removing three bytes truncates the compressed frame. The error surfaces inside the decoder as
  // a read error that mentions the incomplete frame.
  file.resize(file.size() - 3);
  testing_tools::write_file(dir_ + "/cut", file);
  Result<EntityMap> cut = read_tape_header_file(dir_ + "/cut");
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().kind(), TovrelError::Kind::MsgPackError);
  EXPECT_THAT(cut.error().message(), StartsWith("MSGPACKERR IO error while reading "));
  EXPECT_THAT(cut.error().message(), HasSubstr("incomplete frame"));

  // Uncompressed MessagePack is not a Zstandard stream, so even the first marker cannot be read.
  testing_tools::write_file(dir_ + "/plain", pack([](Packer& p) { p.pack_map(0); }));
  Result<EntityMap> plain = read_tape_header_file(dir_ + "/plain");
  ASSERT_FALSE(plain.has_value());
  EXPECT_THAT(plain.error().message(), StartsWith("MSGPACKERR IO error while reading marker: "));
}

}  // namespace
}  // namespace tovrel::entity_store
