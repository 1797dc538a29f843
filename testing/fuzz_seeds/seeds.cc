/*
 * Builds the seed corpora for every fuzz target: named inputs, each flagged as well-formed or not.
 * They are made with the writers the tests use (tapes, site headers and deltas, the games-by-date
 * index, feed files, MessagePack values) or written out as text. Many well-formed binary inputs
 * also get damaged siblings through add_with_damage. generators() maps each target name to its
 * builder, and fuzz_target_names() and seeds_for() read only that table, so a target becomes known
 * by adding a row there. Patch and delta seeds rely on the ids and sources in fixtures.h.
 */
#include "testing/fuzz_seeds/seeds.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string_view>

#include "platform/vcdiff/vcdiff.h"
#include "testing/common/compress.h"
#include "testing/entity_store/dates_writer.h"
#include "testing/feed/feed_writer.h"
#include "testing/fuzz_seeds/fixtures.h"
#include "testing/site/site_writer.h"
#include "testing/tape/tape_writer.h"

namespace testing_fuzz {

namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_tape::Json;

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The first half of a well-formed input: it ends inside some value.
Bytes cut_short(const Bytes& bytes) { return Bytes(bytes.begin(), bytes.begin() + bytes.size() / 2); }

// The input with one byte replaced, somewhere past its first container header.
Bytes with_byte(Bytes bytes, std::size_t position, std::uint8_t value) {
  // The position is clamped to the last byte, so any position past the end overwrites that byte.
  // An empty input comes back unchanged.
  if (!bytes.empty()) bytes[std::min(position, bytes.size() - 1)] = value;
  return bytes;
}

// A well-formed seed under `name`, with its cut-short and altered siblings.
void add_with_damage(std::vector<Seed>& seeds, const std::string& name, const Bytes& bytes) {
  // Yields three seeds per input. The input itself is flagged well-formed. The half-length copy
  // and a copy with 0xc1 written a third of the way in are both flagged malformed; 0xc1 is a byte
  // MessagePack never uses.
  seeds.push_back({name, bytes, true});
  seeds.push_back({name + "-cut", cut_short(bytes), false});
  seeds.push_back({name + "-reserved-byte", with_byte(bytes, bytes.size() / 3, 0xc1), false});
}

// ---- entity tapes ----

testing_tape::TapeWriter sample_tape(testing_tape::EntityForm form, testing_tape::IntEncoding ints, bool texts_as_bin) {
  using testing_tape::Record;
  // Both entities share the chosen encoding settings. Team has versions at 100 and 200 over path
  // ids 1 to 3. Player has one version over path id 0, checkpoint_every 2 and a base document.
  testing_tape::TapeWriter tape;
  auto& team = tape.entity("team-1", {{1, "/name"}, {2, "/wins"}, {3, "/roster/-"}});
  team.form = form;
  team.ints = ints;
  team.texts_as_bin = texts_as_bin;
  tape.version(team, 100, Record().whole({{"name", "Crabs"}, {"wins", 0}, {"roster", Json::array()}}));
  tape.version(team, 200, Record().replace(1, "Lobsters").add(3, "Ana"));
  auto& player = tape.entity("player-7", {{0, ""}});
  player.form = form;
  player.ints = ints;
  player.texts_as_bin = texts_as_bin;
  player.checkpoint_every = 2;
  player.base = Json{{"name", "Bo"}, {"stars", 1.5}, {"tags", {1, -2, nullptr, true}}};
  if (form != testing_tape::EntityForm::Array) {
    player.extra_entries.push_back({{0xa5, 'e', 'x', 't', 'r', 'a'}, {0x92, 0x01, 0xc0}});
    player.extra_entries.push_back({{0x09}, {0x81, 0xa1, 'k', 0xc3}});
  }
  tape.version(player, 150, Record().whole({{"name", "Bo"}}));
  return tape;
}

std::vector<Seed> tape_header_seeds(bool compressed) {
  using testing_tape::EntityForm;
  using testing_tape::IntEncoding;
  struct Variant {
    std::string name;
    EntityForm form;
    IntEncoding ints;
    bool texts_as_bin;
  };
  // Each variant pairs an EntityForm with a different IntEncoding and text encoding, so three
  // seeds cover all three forms and all three integer encodings.
  const Variant variants[] = {
      {"array-i32", EntityForm::Array, IntEncoding::Int32, false},
      {"map-names-u64-bin", EntityForm::MapNames, IntEncoding::Uint64, true},
      {"map-numbers-compact", EntityForm::MapNumbers, IntEncoding::Compact, false},
  };
  std::vector<Seed> seeds;
  for (const Variant& variant : variants) {
    auto tape = sample_tape(variant.form, variant.ints, variant.texts_as_bin);
    // Compressed headers get the file twice over, flagged well-formed, and a half-length cut, but
    // no overwritten-byte sibling.
    if (compressed) {
      Bytes file = tape.header_file();
      seeds.push_back({variant.name, file, true});
      Bytes two_frames = file;
      two_frames.insert(two_frames.end(), file.begin(), file.end());
      seeds.push_back({variant.name + "-two-frames", two_frames, true});
      seeds.push_back({variant.name + "-cut", cut_short(file), false});
    } else {
      add_with_damage(seeds, variant.name, tape.header_msgpack());
    }
  }
  // The two hand-written byte inputs go only to the uncompressed target.
  if (!compressed) {
    seeds.push_back({"empty-map", {0x80}, true});
    seeds.push_back({"short-array-entity", {0x81, 0xa1, 'x', 0x92, 0x00, 0x90}, false});
  }
  return seeds;
}

// ---- patch records (path ids as in fixtures.h) ----

std::vector<Seed> patch_record_seeds() {
  using testing_tape::Record;
  std::vector<Seed> seeds;
  // Path ids resolve through patch_path_map(): 5 is /roster/-, 4 is /roster/0, 8 is /a~1b and 6 is
  // /stats/era.
  seeds.push_back({"every-operation",
                   Record()
                       .add(2, 4)
                       .replace(1, "Lobsters")
                       .add(5, Json{{"name", "Cy"}})
                       .remove(4)
                       .move(8, 2)
                       .copy(2, 8)
                       .test(6, 1.5)
                       .bytes(),
                   true});
  seeds.push_back({"whole-document", Record().add(1, "x").whole({{"a", {1, 2, 3}}, {"b", nullptr}}).bytes(), true});
  seeds.push_back({"nested-values", Record().add(7, Json{{"k", {{"deep", {{"er", Json::array()}}}}}}).bytes(), true});
  seeds.push_back({"no-operations", Record().raw({0x07}).bytes(), true});
  seeds.push_back({"unknown-code", Record().op(9, {1}, testing_tape::pack_json("x")).bytes(), false});
  // Path id 300 lies outside the ids 0..9 that patch_path_map() knows, hence the malformed flag.
  seeds.push_back({"unknown-path", Record().add(300, 1).bytes(), false});
  seeds.push_back({"add-without-value", Record().op(0, {1}, {}).bytes(), false});
  seeds.push_back({"value-past-end", Record().raw({0x00, 0x00, 0x01, 0x00, 0x09, 0xa1}).bytes(), false});
  seeds.push_back({"bin-value", Record().op(2, {1}, {0xc4, 0x01, 0x00}).bytes(), false});
  return seeds;
}

// Every patch is flagged well-formed as JSON text, even where an operation cannot apply to
// kPatchDocument. For example, move-to-missing-parent moves into /nowhere, which that document
// lacks.
std::vector<Seed> json_patch_seeds() {
  const std::pair<const char*, const char*> patches[] = {
      {"every-operation",
       R"([{"op":"add","path":"/roster/-","value":{"name":"Cy"}},{"op":"remove","path":"/wins"},)"
       R"({"op":"replace","path":"/name","value":"Lobsters"},{"op":"move","from":"/stats/era","path":"/era"},)"
       R"({"op":"copy","from":"/roster/0","path":"/roster/1"},{"op":"test","path":"/a~1b","value":true}])"},
      {"member-order", R"([{"op":"remove","path":"/name"},{"op":"add","path":"/name","value":1}])"},
      {"move-into-child", R"([{"op":"move","from":"/stats","path":"/stats/inner"}])"},
      {"move-to-missing-parent", R"([{"op":"move","from":"/wins","path":"/nowhere/wins"}])"},
      {"failed-test", R"([{"op":"test","path":"/wins","value":3.0}])"},
      {"array-indices", R"([{"op":"add","path":"/roster/3","value":0},{"op":"remove","path":"/roster/01"}])"},
      {"whole-root", R"([{"op":"replace","path":"","value":[1]},{"op":"add","path":"/0","value":2}])"},
  };
  std::vector<Seed> seeds;
  for (const auto& [name, text] : patches) seeds.push_back({name, text_bytes(text), true});
  return seeds;
}

// ---- games-by-date index ----

std::vector<Seed> dates_index_seeds() {
  using testing_entity_store::DateKeyForm;
  using testing_entity_store::IndexedDate;
  // Each date uses a different DateKeyForm. The dates differ in whether the optional third field
  // is set and in which game times are given, and the third date has no games at all.
  const std::vector<IndexedDate> dates = {
      {0, 11, std::nullopt, {{"game-a", "2020-09-01T16:00:00Z", "2020-09-01T16:45:12.5+00:00"}}, DateKeyForm::Array},
      {1, 11, 2, {{"game-b", std::nullopt, std::nullopt}, {"game-c", "2020-09-02T01:00:00-05:00", std::nullopt}},
       DateKeyForm::MapNames},
      {2, 12, std::nullopt, {}, DateKeyForm::MapNumbers},
  };
  std::vector<Seed> seeds;
  add_with_damage(seeds, "three-forms", testing_entity_store::dates_index_msgpack(dates));
  // 2021-02-30 does not exist, so this seed is flagged malformed. Its key form is left to
  // IndexedDate's default.
  seeds.push_back({"impossible-date",
                   testing_entity_store::dates_index_msgpack(
                       {{3, 12, std::nullopt, {{"game-d", "2021-02-30T00:00:00Z", std::nullopt}}}}),
                   false});
  return seeds;
}

// ---- site assets ----

std::vector<Seed> site_header_seeds() {
  const Bytes basis = text_bytes("<html>v0</html>");
  const std::vector<Bytes> versions = {text_bytes("<html>v1</html>"), text_bytes("<html>v2!</html>")};
  auto chain = testing_tools::make_site_delta_chain(basis, versions);
  // The publications mix two paths, and one time has fractional seconds and a +02:00 offset.
  const std::vector<testing_tools::SitePublication> paths = {
      {"2020-07-01T00:00:00Z", "/index.html", 0},
      {"2020-07-02T12:30:00.250+02:00", "/", 1},
      {"2020-07-03T00:00:00Z", "/index.html", 2},
  };
  using testing_tools::SiteHeaderForm;
  std::vector<Seed> seeds;
  // Only the array and map-by-name forms get damaged siblings; map-by-number and the empty header
  // are added whole.
  add_with_damage(seeds, "array", testing_tools::encode_site_header(paths, basis, chain.deltas, SiteHeaderForm::Array));
  add_with_damage(seeds, "map-by-name",
                  testing_tools::encode_site_header(paths, basis, chain.deltas, SiteHeaderForm::MapByName));
  seeds.push_back({"map-by-number",
                   testing_tools::encode_site_header(paths, basis, chain.deltas, SiteHeaderForm::MapByNumber), true});
  // This call passes no publications, basis or deltas, and leaves the header form to the default.
  seeds.push_back({"empty", testing_tools::encode_site_header({}, {}, {}), true});
  return seeds;
}

// Site deltas against site_delta_source(): a small edit, a page that adds
// new text (so that each secondary compressor has bytes to shorten), and a
// delta that needs no source.
std::vector<Seed> delta_chain_seeds() {
  using platform::vcdiff::SecondaryCompressor;
  const Bytes source = site_delta_source();
  Bytes edited = source;
  // Inserts 12 bytes at offset 60 of the page as the small edit.
  edited.insert(edited.begin() + 60, {'<', 'h', '1', '>', 'N', 'e', 'w', '<', '/', 'h', '1', '>'});
  std::string added = "<p>";
  // i * 7919 % 1000 varies the numbers so the text is not one repeated phrase: i = 1 gives 919 and
  // i = 2 gives 838.
  for (int i = 0; i < 60; ++i) added += "team " + std::to_string(i * 7919 % 1000) + " scored; ";
  Bytes longer = source;
  // end() − 14 falls just before the 14 bytes of "</body></html>", so the added paragraph lands
  // inside the body.
  longer.insert(longer.end() - 14, added.begin(), added.end());
  // A failed encode yields an empty seed instead of no seed, so the set of seed names stays the
  // same.
  auto delta = [](const Bytes& target, const Bytes& from, SecondaryCompressor secondary) {
    auto made = platform::vcdiff::encode(target, from, secondary);
    return made.has_value() ? *made : Bytes{};
  };
  const std::pair<const char*, SecondaryCompressor> compressors[] = {{"plain", SecondaryCompressor::None},
                                                                     {"djw", SecondaryCompressor::Djw},
                                                                     {"fgk", SecondaryCompressor::Fgk},
                                                                     {"lzma", SecondaryCompressor::Lzma}};
  std::vector<Seed> seeds;
  // Four compressors times three seeds from add_with_damage, plus the two below, give 14 delta
  // seeds.
  for (const auto& [name, secondary] : compressors) {
    add_with_damage(seeds, std::string("added-text-") + name, delta(longer, source, secondary));
  }
  seeds.push_back({"small-edit", delta(edited, source, SecondaryCompressor::None), true});
  // With an empty source, the delta must rebuild the edited page from its own bytes.
  seeds.push_back({"no-source-lzma", delta(edited, {}, SecondaryCompressor::Lzma), true});
  return seeds;
}

// ---- the event feed ----

std::vector<Seed> feed_id_table_seeds() {
  using testing_tools::feed::test_uuid;
  testing_tools::feed::IdTableContents contents;
  // Indices sit at their type limits, 255 for a team and 65535 for a player. test_uuid(2, 1)
  // appears twice among the players, with two different indices.
  contents.teams = {{test_uuid(1, 1), 0}, {test_uuid(1, 2), 255}};
  contents.players = {{test_uuid(2, 1), 0}, {test_uuid(2, 2), 65535}, {test_uuid(2, 1), 4}};
  contents.games = {{test_uuid(3, 9), 17}};
  // The phase starts span seasons -1 and 127, phase 255 and the largest 32-bit start.
  contents.phase_starts = {{11, 2, 1600000000}, {-1, 13, 0}, {127, 255, 4294967295u}};
  std::vector<Seed> seeds;
  add_with_damage(seeds, "small", testing_tools::feed::encode_id_table(contents));
  // These are hand-written tables. One has every map empty. The other has a text key in its first
  // map where encode_id_table writes a 16-byte bin.
  seeds.push_back({"empty-maps", {0x94, 0x80, 0x80, 0x80, 0x80}, true});
  seeds.push_back({"text-uuid", {0x94, 0x81, 0xa2, 'i', 'd', 0x00, 0x80, 0x80, 0x80}, false});
  return seeds;
}

std::vector<Seed> feed_tag_table_seeds() {
  using testing_tools::feed::event_key;
  auto key = [](std::int8_t season, std::uint8_t phase, std::uint32_t time) {
    auto k = event_key(season, phase, time);
    return Bytes(k.begin(), k.end());
  };
  testing_tools::feed::TagTableContents contents;
  // Besides 8-byte keys, the lists hold keys of 3 and 9 bytes, and team 7 has an empty list.
  contents.teams = {{0, {key(11, 2, 1600000000), key(11, 2, 1600000100)}}, {7, {}}};
  contents.players = {{65535, {key(-1, 13, 5), Bytes{1, 2, 3}, key(11, 2, 1600000000)}}};
  contents.games = {{3, {key(12, 0, 0), Bytes(9, 0xff)}}};
  std::vector<Seed> seeds;
  add_with_damage(seeds, "small", testing_tools::feed::encode_tag_table(contents));
  seeds.push_back({"empty-maps", {0x93, 0x80, 0x80, 0x80}, true});
  return seeds;
}

std::vector<Seed> feed_index_seeds() {
  using testing_tools::feed::event_key;
  // The first and last records repeat a key, and the second differs from them only in its tail.
  const std::vector<testing_tools::feed::IndexRecord> records = {
      {event_key(11, 2, 1600000000), 0},
      {event_key(11, 2, 1600000000, 1), 40},
      {event_key(-1, 13, 1600003600), 35},
      {event_key(11, 2, 1600000000), 60},
  };
  Bytes index = testing_tools::feed::encode_feed_index(records);
  std::vector<Seed> seeds;
  seeds.push_back({"four-records", index, true});
  Bytes partial = index;
  // Dropping 3 of the 40 bytes leaves a last record of 7 bytes, and this seed is still flagged
  // well-formed.
  partial.resize(index.size() - 3);
  seeds.push_back({"partial-last-record", partial, true});
  return seeds;
}

// type -1 is written as FF FF, and player 65535 is the largest two-byte index. metadata is a
// MessagePack map built by pack_json.
testing_tools::feed::RecordFields sample_record_fields() {
  testing_tools::feed::RecordFields fields;
  fields.id = testing_tools::feed::test_uuid(9, 9);
  fields.category = 2;
  fields.type = -1;
  fields.day = 98;
  fields.description = "Home run! \xe2\x9a\xbe";
  fields.players = {3, 65535};
  fields.teams = {0, 1};
  fields.games = {17};
  fields.metadata = testing_tape::pack_json({{"play", 4}, {"under", {1.5, nullptr, "x"}}});
  return fields;
}

std::vector<Seed> feed_record_seeds() {
  testing_tools::feed::RecordFields fields = sample_record_fields();
  std::vector<Seed> seeds;
  add_with_damage(seeds, "with-id", testing_tools::feed::encode_feed_record(fields, true));
  seeds.push_back({"without-id", testing_tools::feed::encode_feed_record(fields, false), true});
  // plain keeps the defaults beyond the fields set here, so short-example is the 15-byte record:
  // category, type and day zero, description "hi", one player 3, no teams or games, and metadata
  // 80.
  testing_tools::feed::RecordFields plain;
  plain.description = "hi";
  plain.players = {3};
  seeds.push_back({"short-example", testing_tools::feed::encode_feed_record(plain, false), true});
  // The bytes FF and FE never occur in UTF-8, so this record is flagged malformed.
  plain.description = "\xff\xfe";
  seeds.push_back({"description-not-utf8", testing_tools::feed::encode_feed_record(plain, false), false});
  return seeds;
}

// Stored records: one frame each, with the feed dictionary of fixtures.h.
std::vector<Seed> feed_event_seeds() {
  // Frames use the dictionary from fixtures.h, except no-dictionary, which is compressed without
  // one.
  const Bytes dictionary = feed_dictionary();
  testing_tools::feed::RecordFields fields = sample_record_fields();
  Bytes with_id = testing_tools::zstd_compress(testing_tools::feed::encode_feed_record(fields, true), dictionary);
  std::vector<Seed> seeds;
  seeds.push_back({"with-id", with_id, true});
  seeds.push_back({"with-id-cut", cut_short(with_id), false});
  seeds.push_back({"without-id",
                   testing_tools::zstd_compress(testing_tools::feed::encode_feed_record(fields, false), dictionary),
                   true});
  seeds.push_back({"no-dictionary",
                   testing_tools::zstd_compress(testing_tools::feed::encode_feed_record(fields, false)), true});
  return seeds;
}

// ---- MessagePack values ----

std::vector<Seed> msgpack_json_seeds() {
  std::vector<Seed> seeds;
  // The numbers sit on MessagePack encoding limits. 127 and 128 fall on either side of the
  // positive fixint range, and -33 is just past the negative fixint range. 65536 needs more than
  // 16 bits, and -2147483649 is past 32-bit signed.
  seeds.push_back({"document",
                   testing_tape::pack_json({{"name", "Crabs"},
                                            {"n", {0, 1, -1, 127, 128, -33, 65536, -2147483649LL, 1.5, -0.0}},
                                            {"nested", {{"a", {{"b", Json::array()}}}, {"c", Json::object()}}},
                                            {"flags", {true, false, nullptr}}}),
                   true});
  // float 32, int 8 holding a positive value, str 8, uint 64, a repeated key.
  seeds.push_back({"wide-forms",
                   {0x86, 0xa1, 'f', 0xca, 0x3f, 0xc0, 0x00, 0x00, 0xa1, 'i', 0xd0, 0x05, 0xa1, 's', 0xd9, 0x02,
                    'h', 'i', 0xa1, 'u', 0xcf, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xa1, 'f', 0xc0, 0xa1,
                    'n', 0xcb, 0x7f, 0xf8, 0, 0, 0, 0, 0, 0},
                   true});
  // The bin and ext values, the integer map key and the invalid UTF-8 string are all flagged
  // malformed.
  seeds.push_back({"bin-and-ext", {0x92, 0xc4, 0x01, 0x00, 0xd4, 0x01, 0x02}, false});
  seeds.push_back({"integer-key", {0x81, 0x01, 0x02}, false});
  seeds.push_back({"bad-utf8", {0xa2, 0xc3, 0x28}, false});
  return seeds;
}

// ---- texts from requests and the configuration file ----

struct TextSeed {
  const char* name;
  std::string_view text;
  bool well_formed = true;
};

// Each text is copied byte for byte. well_formed defaults to true, so only malformed entries need
// to set it.
std::vector<Seed> text_seeds(std::initializer_list<TextSeed> texts) {
  std::vector<Seed> seeds;
  for (const TextSeed& seed : texts) seeds.push_back({seed.name, text_bytes(seed.text), seed.well_formed});
  return seeds;
}

// The query strings cover percent escapes, plus signs, a bad escape, repeated and bracketed names,
// and empty pairs. They also cover a count of 2^64 and a season below the 8-bit signed range.
std::vector<Seed> query_form_seeds() {
  return text_seeds({
      {"typical", "type=team&count=5&id=67e55044-10b1-426f-9247-bb680e5fe0c8&before=2021-03-01T00:00:00Z"},
      {"escapes", "ty%70e=a+b%2Bc&count=%2B7&desc=%E2%9A%BE%FF%zz&season=-1"},
      {"repeats-and-nesting", "count=1&count=2&type.x=y&type[0]=z&_method=put&flag&&="},
      {"urn-and-simple-ids", "id=urn:uuid:67E55044-10B1-426F-9247-BB680E5FE0C8&ids=67e5504410b1426f9247bb680e5fe0c8"},
      {"overflow", "count=18446744073709551616&season=-129&flag=YES&order=desc"},
  });
}

// Only the origin-form and absolute-form targets are flagged well-formed; the rest are other
// request-target forms and header-style lists.
std::vector<Seed> request_target_seeds() {
  return text_seeds({
      {"origin-form", "/tovrel/v2/entities?type=team&id=a%2Cb"},
      {"absolute-form", "http://127.0.0.1:8000/tovrel/database/coffee?milk=1"},
      {"absolute-form-literal", "HTTPS://[::1]:80?x"},
      {"asterisk-form", "*", false},
      {"authority-form", "example.org:443", false},
      {"user-information", "http://user:pass@h/a", false},
      {"host-list", "a.example, b.example", false},
      {"expectation", "100-continue, x-other=1", false},
  });
}

// Feb 30, second 60 and a missing offset are flagged malformed. Lowercase t and z, a space
// separator, over nine fractional digits and year 0000 are flagged well-formed.
std::vector<Seed> rfc3339_seeds() {
  return text_seeds({
      {"utc", "2020-09-01T16:00:00Z"},
      {"fraction-offset", "2020-09-01t16:00:00.123456789123-05:30"},
      {"blank-separator", "2020-09-01 16:00:00 +01:00"},
      {"leap-day", "2024-02-29T23:59:59.5z"},
      {"impossible", "2021-02-30T00:00:00Z", false},
      {"second-60", "2016-12-31T23:59:60Z", false},
      {"no-offset", "2020-09-01T16:00:00", false},
      {"year-edge", "0000-01-01T00:00:00+23:59"},
  });
}

// Covers the table and array forms of the tovrel settings, profile names and framework settings.
// There are also two malformed files: one with a port above 65535 and wrongly typed paths, and one
// whose root holds no table.
std::vector<Seed> config_seeds() {
  return text_seeds({
      {"table-form",
       "[default]\naddress = '0.0.0.0'\nport = 8080\n[default.tovrel]\ntapes = 't'\nsite_assets = 's'\n"
       "zstd_dictionaries = 'z'\ncached_page_capacity = 0\ntime_responses = false\ncors = true\n"
       "stream_data_step = 4294967295\n[default.tovrel.feed]\nindex = 'i'\npath = 'p'\ndict = 'd'\n"
       "id_table = 'id'\ntag_table = 'tag'\ncache_size = 7\n"},
      {"array-form", "[default]\ntovrel = ['t', 's', 'z', ['i', 'p', 'd', 'id', 'tag', 1], 2, 3, true, false, 4]\n"},
      {"profiles",
       "[DEFAULT.tovrel]\ntapes = 't'\nsite_assets = 's'\n[global.tovrel]\ncors = true\n[global]\nlog_level = 'debug'\n"
       "[global.limits]\njson = 1024\n[global.shutdown]\nsignals = ['hup', 'term']\ngrace = 1\n"},
      {"web-settings",
       "[default]\nident = false\nkeep_alive = 0\nworkers = 2\ntls = { certs = 'c', key = 'k' }\ncli_colors = false\n"
       "[default.tovrel]\ntapes = \"t\"\nsite_assets = \"s\"\n"},
      {"wrong-kinds", "[default]\nport = 70000\n[default.tovrel]\ntapes = 1\nsite_assets = [1]\n", false},
      {"not-a-table", "tovrel = 1\n", false},
  });
}

const std::map<std::string, std::function<std::vector<Seed>()>>& generators() {
  // The table is built on first use and kept for the life of the program. std::map keeps the names
  // sorted, which fixes the order in which fuzz_target_names() lists them.
  static const std::map<std::string, std::function<std::vector<Seed>()>> table = {
      {"tape_header", [] { return tape_header_seeds(false); }},
      {"tape_header_zstd", [] { return tape_header_seeds(true); }},
      {"patch_record", patch_record_seeds},
      {"json_patch", json_patch_seeds},
      {"dates_index", dates_index_seeds},
      {"site_header", site_header_seeds},
      {"delta_chain", delta_chain_seeds},
      {"feed_id_table", feed_id_table_seeds},
      {"feed_tag_table", feed_tag_table_seeds},
      {"feed_index", feed_index_seeds},
      {"feed_record", feed_record_seeds},
      {"feed_event", feed_event_seeds},
      {"msgpack_json", msgpack_json_seeds},
      {"query_form", query_form_seeds},
      {"request_target", request_target_seeds},
      {"rfc3339", rfc3339_seeds},
      {"config", config_seeds},
  };
  return table;
}

}  // namespace

const std::vector<std::string>& fuzz_target_names() {
  // The list is computed once from generators(), so the names come back in sorted order.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& [name, generate] : generators()) out.push_back(name);
    return out;
  }();
  return names;
}

// An unknown target gets an empty list, and a known one has its seeds built afresh on every call.
std::vector<Seed> seeds_for(const std::string& target) {
  auto it = generators().find(target);
  if (it == generators().end()) return {};
  return it->second();
}

}  // namespace testing_fuzz
