#include "testing/faults/faulty_archive.h"

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>

#include "testing/common/compress.h"
#include "testing/feed/feed_writer.h"
#include "testing/site/site_writer.h"
#include "testing/tape/tape_writer.h"

namespace testing_faults {

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// --- entity tape -------------------------------------------------------------

// The tape "team": the entity "good" with two versions, and one entity per
// fault, each asked for through the entities route and the versions route.
void write_tape(const std::string& directory, std::vector<FaultCase>& cases) {
  using testing_tape::Record;
  testing_tape::TapeWriter tape;
  const std::map<std::uint16_t, std::string> paths = {{0, "/name"}, {1, "/missing/child"}};

  auto& good = tape.entity("good", paths);
  tape.version(good, 10, Record().whole({{"name", "Good"}}));
  tape.version(good, 20, Record().replace(0, "Better"));

  auto broken = [&](const std::string& id, Answer answer, std::string body) -> testing_tape::Entity& {
    cases.push_back({"entity " + id, "/tovrel/v2/entities?type=team&id=" + id, answer, body,
                     "/tovrel/v2/entities?type=team&id=good"});
    cases.push_back({"versions of entity " + id, "/tovrel/v2/versions?type=team&id=" + id, answer, std::move(body),
                     "/tovrel/v2/versions?type=team&id=good"});
    return tape.entity(id, paths);
  };
  const Record whole = Record().whole({{"name", "Whole"}});

  // Rows whose byte ranges leave the data file: set once the file is complete.
  auto& past_end = broken("past-end", Answer::Exact, "IO/ERR failed to fill whole buffer");
  tape.version(past_end, 10, whole);
  auto& start_past_end = broken("start-past-end", Answer::Exact, "IO/ERR failed to fill whole buffer");
  tape.version(start_past_end, 10, whole);

  // Damaged Zstandard frames.
  auto& not_zstd = broken("not-zstd", Answer::Exact, "IO/ERR Unknown frame descriptor");
  testing_tape::Row garbage = tape.append(Bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, false);
  garbage.time = 10;
  not_zstd.rows.push_back(garbage);
  auto& cut_frame = broken("cut-frame", Answer::Exact, "IO/ERR incomplete frame");
  tape.version(cut_frame, 10, whole).end -= 2;

  // Records that decode but whose patch does not apply.
  auto& test_fails = broken("test-fails", Answer::Exact, "JSONPATCHERR test failed");
  tape.version(test_fails, 10, whole);
  tape.version(test_fails, 20, Record().test(0, "Other"));
  auto& missing_parent = broken("missing-parent", Answer::Exact, "JSONPATCHERR invalid pointer");
  tape.version(missing_parent, 10, whole);
  tape.version(missing_parent, 20, Record().add(1, 1));

  // Records that do not decode.
  tape.version(broken("unknown-path-id", Answer::Exact, "could not resolve patch path"), 10, Record().add(7, 1));
  tape.version(broken("opcode-200", Answer::Exact, "invalid patch opcode"), 10, Record().op(200, {0}, {}));
  tape.version(broken("add-without-value", Answer::Exact, "invalid patch data"), 10, Record().op(0, {0}, {}));
  tape.version(broken("reserved-marker", Answer::Exact, "MSGPACKERR wrong msgpack marker Reserved"), 10,
               Record().op(0, {0}, {0xc1}));
  // A record that ends inside an operation, and a row whose end lies before
  // its start: the format gives them no meaning, any error answer will do.
  testing_tape::Row cut_record = tape.append(Bytes{0x00, 0x00});
  cut_record.time = 10;
  broken("record-cut-in-operation", Answer::Prefix, "").rows.push_back(cut_record);
  auto& reversed = broken("reversed-range", Answer::Prefix, "");
  testing_tape::Row& row = tape.version(reversed, 10, whole);
  std::swap(row.start, row.end);

  const std::uint64_t size = tape.data_file().size();
  past_end.rows.front().end = size + 1;
  start_past_end.rows.front().start = std::uint64_t{1} << 40;
  start_past_end.rows.front().end = (std::uint64_t{1} << 40) + 1;

  tape.write(directory, "team");
}

// --- site files ----------------------------------------------------------------

void write_resource(const std::string& directory, const std::string& name, std::span<const std::uint8_t> basis,
                    const testing_tools::SiteDeltaChain& chain) {
  std::vector<testing_tools::SitePublication> paths;
  for (std::size_t i = 0; i < chain.deltas.size(); ++i) {
    paths.push_back({"2020-09-13T12:26:40Z", "/" + name, static_cast<std::uint16_t>(i)});
  }
  testing_tools::write_file(directory + "/" + name + ".header.riv",
                            testing_tools::encode_site_header(paths, basis, chain.deltas));
  testing_tools::write_file(directory + "/" + name + ".riv", chain.data);
}

// "index" is sound; the second delta of "maincss" is no VCDIFF encoding, and
// that of "mainjs" runs past the end of its data file.
void write_site(const std::string& directory, std::vector<FaultCase>& cases) {
  const Bytes basis = bytes_of("<html>basis</html>");
  testing_tools::write_site_resource(directory, "index", basis, {bytes_of("<html>one</html>"), bytes_of("<html>two</html>")},
                                     {{"2020-09-13T12:26:40Z", "/", 0}, {"2020-09-14T00:00:00Z", "/", 1}});
  cases.push_back({"a version after the last delta", "/tovrel/v1/assets/index/2", Answer::HandlerFailure, "",
                   "/tovrel/v1/assets/index/1"});

  const Bytes css = bytes_of("body { color: black; }");
  testing_tools::SiteDeltaChain css_chain =
      testing_tools::make_site_delta_chain(css, {bytes_of("body { color: red; }"), bytes_of("body { color: blue; }")});
  const testing_tools::SiteDelta& damaged = css_chain.deltas[1];
  for (std::uint64_t i = damaged.offset; i < damaged.offset + damaged.length; ++i) css_chain.data[i] = 0xab;
  write_resource(directory, "maincss", css, css_chain);
  cases.push_back({"a delta that is no VCDIFF encoding", "/tovrel/v1/assets/maincss/1", Answer::HandlerFailure, "",
                   "/tovrel/v1/assets/maincss/0"});

  const Bytes js = bytes_of("let a = 1;");
  testing_tools::SiteDeltaChain js_chain =
      testing_tools::make_site_delta_chain(js, {bytes_of("let a = 2;"), bytes_of("let a = 3;")});
  js_chain.deltas[1].length = js_chain.data.size() - js_chain.deltas[1].offset + 100;
  write_resource(directory, "mainjs", js, js_chain);
  cases.push_back({"a delta that runs past the end of its data file", "/tovrel/v1/assets/mainjs/1", Answer::Exact,
                   "IO/ERR failed to fill whole buffer", "/tovrel/v1/assets/mainjs/0"});
}

// --- event feed ------------------------------------------------------------------

// One event per phase of season 1, so that a selection by phase reads exactly
// one stored record: phase 1 is sound, every other phase is broken in its
// own way. The data file and the index are assembled here rather than by the
// feed writer so that single records can be damaged after compression.
void write_feed(const std::string& directory, std::vector<FaultCase>& cases) {
  namespace tf = testing_tools::feed;
  constexpr std::int8_t kSeason = 1;
  constexpr std::uint32_t kTime = 1600000000;
  const tf::UuidBytes team = tf::test_uuid(1, 1);
  const tf::UuidBytes player = tf::test_uuid(2, 1);
  const std::string sound = "/tovrel/feed/global?season=1&phase=1";

  tf::RecordFields fields;
  fields.description = "good";
  fields.players = {0};
  fields.teams = {0};

  struct Stored {
    tf::EventKey key;
    Bytes plain;   // the record before compression
    bool compress = true;
  };
  std::vector<Stored> events;
  auto add = [&](std::uint8_t phase, const tf::RecordFields& record, const std::string& fault, Answer answer,
                 std::string body) {
    events.push_back({tf::event_key(kSeason, phase, kTime + phase), tf::encode_feed_record(record, false)});
    if (!fault.empty()) {
      cases.push_back({fault, "/tovrel/feed/global?season=1&phase=" + std::to_string(phase), answer, std::move(body),
                       sound});
    }
  };
  add(1, fields, "", Answer::Exact, "");
  add(2, fields, "a record whose frame header is damaged", Answer::Prefix, "IO/ERR ");
  add(3, fields, "a record whose frame is cut short", Answer::Prefix, "IO/ERR ");
  add(4, fields, "a record that ends inside its description", Answer::Exact, "IO/ERR failed to fill whole buffer");
  events.back().plain.resize(7 + 2);  // the fixed fields, then 2 of the 4 description bytes
  tf::RecordFields no_metadata = fields;
  no_metadata.metadata.clear();
  add(5, no_metadata, "a record without metadata", Answer::Prefix, "MSGPACKERR ");
  tf::RecordFields bin_metadata = fields;
  bin_metadata.metadata = {0xc4, 0x01, 0x00};
  add(6, bin_metadata, "a record whose metadata is a bin value", Answer::Prefix, "MSGPACKERR ");
  tf::RecordFields unknown_player = fields;
  unknown_player.players = {99};
  add(7, unknown_player, "a record naming a player that the id table lacks", Answer::Prefix, "");
  tf::RecordFields bad_text = fields;
  bad_text.description = "\xff\xfe";
  add(8, bad_text, "a record whose description is not UTF-8", Answer::Prefix, "");
  add(9, fields, "a record whose range runs past the end of the data file", Answer::Exact,
      "IO/ERR failed to fill whole buffer");
  add(10, fields, "a record whose range starts past the end of the data file", Answer::Prefix, "");

  std::vector<Bytes> plain_records;
  for (const Stored& event : events) plain_records.push_back(event.plain);
  const Bytes dictionary = tf::make_dictionary(plain_records, tf::DictionaryKind::RawContent);

  Bytes data;
  std::vector<tf::IndexRecord> index;
  std::uint16_t previous_length = 0;  // the first index record holds the first record's offset
  for (std::size_t i = 0; i < events.size(); ++i) {
    const std::uint8_t phase = events[i].key[1];
    Bytes stored = testing_tools::zstd_compress(events[i].plain, dictionary);
    if (phase == 2) stored[0] ^= 0xff;              // the frame's magic number
    if (phase == 3) stored.resize(stored.size() - 2);
    if (phase == 10) stored.clear();                // a range beyond the end holds nothing
    index.push_back({events[i].key, previous_length});
    previous_length = static_cast<std::uint16_t>(stored.size());
    // Phase 9's range is stated 1000 bytes longer than the file holds; phase
    // 10, the last record, then begins past the end.
    if (phase == 9) previous_length = static_cast<std::uint16_t>(stored.size() + 1000);
    data.insert(data.end(), stored.begin(), stored.end());
  }

  tf::IdTableContents ids;
  ids.teams = {{team, 0}};
  ids.players = {{player, 0}};
  // The team's tag list names an event that the feed index does not hold.
  tf::TagTableContents tags;
  const tf::EventKey missing = tf::event_key(kSeason, 1, kTime - 100);
  tags.teams = {{0, {Bytes(missing.begin(), missing.end())}}};
  cases.push_back({"a tag list naming an event that the index lacks",
                   "/tovrel/feed/team?id=01000000-0000-0000-0000-000000000001", Answer::Exact, "entity not found",
                   sound});

  testing_tools::write_file(directory + "/index.zst", testing_tools::zstd_compress(tf::encode_feed_index(index)));
  testing_tools::write_file(directory + "/feed.bin", data);
  testing_tools::write_file(directory + "/feed.dict", dictionary);
  testing_tools::write_file(directory + "/ids.msgpack", tf::encode_id_table(ids));
  testing_tools::write_file(directory + "/tags.zst", testing_tools::zstd_compress(tf::encode_tag_table(tags)));
}

}  // namespace

FaultyArchive write_faulty_archive(const std::string& app_dir) {
  const std::string root = app_dir + "/archive";
  for (const char* sub : {"/tapes", "/site", "/feed"}) fs::create_directories(root + sub);
  FaultyArchive archive;
  write_tape(root + "/tapes", archive.tape);
  write_site(root + "/site", archive.site);
  write_feed(root + "/feed", archive.feed);
  return archive;
}

}  // namespace testing_faults
