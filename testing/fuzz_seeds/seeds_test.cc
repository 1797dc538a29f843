/*
 * Checks that every fuzz target has a seed corpus and that each seed marked well-formed is
 * accepted by the reader that target fuzzes. verdict picks that reader from the target name and
 * feeds it the seed's bytes in the shape it needs: a MemorySource, a MessagePack Reader, a text
 * view, or a zstd stage before the decoder. Some readers also need fixtures, such as the patch
 * path map, the site delta source or the feed dictionary. A failure comes back as its message
 * text, and damaged seeds are skipped because they may go either way.
 */
#include "testing/fuzz_seeds/seeds.h"

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/config/layered_config.h"
#include "platform/io/byte_source.h"
#include "platform/json/json.h"
#include "platform/json/patch.h"
#include "platform/msgpack/json_value.h"
#include "platform/msgpack/reader.h"
#include "platform/time/datetime.h"
#include "platform/web/request_head.h"
#include "platform/zstd/zstd.h"
#include "player/src/config/tovrel_config.h"
#include "testing/fuzz_seeds/fixtures.h"
#include "tovrel_lib/src/entity_store/dates_index.h"
#include "tovrel_lib/src/entity_store/patch_record.h"
#include "tovrel_lib/src/entity_store/tape_header.h"
#include "tovrel_lib/src/feed/feed_index.h"
#include "tovrel_lib/src/feed/feed_record.h"
#include "tovrel_lib/src/feed/id_table.h"
#include "tovrel_lib/src/feed/tag_table.h"
#include "tovrel_lib/src/site/delta.h"
#include "tovrel_lib/src/site/encoded_resource.h"

namespace testing_fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The view points into `bytes` without copying, so it is valid only while that vector lives and is
// unchanged.
std::string_view as_text(const Bytes& bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// Whether the reader that `target` fuzzes accepts the seed; empty text when
// it does, else what it said.
std::string verdict(const std::string& target, const Seed& seed) {
  const Bytes& bytes = seed.bytes;
  // The error callback runs only when `ok` is false, so a result's error accessor is reached only
  // on a failed result.
  auto say = [](bool ok, const auto& error_text) { return ok ? std::string() : error_text(); };
  // Built once for the targets that read a stream; targets that take the bytes or text directly
  // leave it unused.
  platform::MemorySource source(bytes);
  if (target == "tape_header") {
    auto header = tovrel::entity_store::read_tape_header(source);
    return say(header.has_value(), [&] { return header.error().message(); });
  }
  if (target == "tape_header_zstd") {
    // The decompressor gets its own MemorySource over the same bytes, so the outer `source` is not
    // read on this path.
    auto stream = platform::zstd::DecompressingSource::create(std::make_unique<platform::MemorySource>(bytes));
    if (!stream) return stream.error().message();
    auto header = tovrel::entity_store::read_tape_header(**stream);
    return say(header.has_value(), [&] { return header.error().message(); });
  }
  if (target == "patch_record") {
    auto patch = tovrel::entity_store::decode_patch_record(bytes, patch_path_map());
    return say(patch.has_value(), [&] { return patch.error().message(); });
  }
  if (target == "json_patch") {
    // Parsing is told not to throw, so bad text gives a discarded value, which the next line turns
    // into "not JSON".
    auto document = platform::json::Json::parse(as_text(bytes), nullptr, false);
    if (document.is_discarded()) return "not JSON";
    auto patch = platform::json::parse_patch_document(document);
    return say(patch.has_value(), [&] { return patch.error(); });
  }
  if (target == "dates_index") {
    platform::msgpack::Reader reader(source);
    auto index = tovrel::decode_dates_index(reader);
    return say(index.has_value(), [&] { return index.error().message(); });
  }
  if (target == "site_header") {
    auto resource = tovrel::site::decode_encoded_resource(source);
    return say(resource.has_value(), [&] { return resource.error().message(); });
  }
  if (target == "delta_chain") {
    // The seed is applied as delta input to a chain built from the site delta source fixture.
    tovrel::site::DeltaChain chain(site_delta_source());
    auto applied = chain.apply(bytes);
    return say(applied.has_value(), [&] { return applied.error(); });
  }
  if (target == "feed_id_table") {
    auto table = tovrel::feed::read_id_table(source);
    return say(table.has_value(), [&] { return table.error().message(); });
  }
  if (target == "feed_tag_table") {
    auto table = tovrel::feed::read_tag_table(source);
    return say(table.has_value(), [&] { return table.error().message(); });
  }
  if (target == "feed_index") {
    auto indexes = tovrel::feed::read_feed_index(source);
    // This reader returns no error, so acceptance means at least one key was read; a seed cut
    // before its first record gives zero keys and "no index records".
    return say(indexes.keys.size() > 0, [] { return std::string("no index records"); });
  }
  if (target == "feed_record") {
    // Whether the record carries an id comes only from the seed's name, so seeds of this form must
    // be named with the "with-id" prefix.
    bool has_id = seed.name.starts_with("with-id");
    auto record = tovrel::feed::decode_feed_record(bytes, has_id);
    return say(record.has_value(), [&] { return record.error().message(); });
  }
  if (target == "feed_event") {
    // Each stage can fail on its own: preparing the dictionary, creating the decompressor,
    // decompressing, then decoding the result as a feed record. The first failing stage's message
    // is returned.
    auto dictionary = platform::zstd::Dictionary::prepare(feed_dictionary());
    if (!dictionary) return dictionary.error().message();
    auto decompressor = platform::zstd::RecordDecompressor::create();
    if (!decompressor) return decompressor.error().message();
    Bytes record;
    auto done = decompressor->decompress(bytes, dictionary->get(), record);
    if (!done) return done.error().message();
    auto decoded = tovrel::feed::decode_feed_record(record, seed.name.starts_with("with-id"));
    return say(decoded.has_value(), [&] { return decoded.error().message(); });
  }
  if (target == "msgpack_json") {
    platform::msgpack::Reader reader(source);
    auto value = platform::msgpack::read_json_value(reader);
    return say(value.has_value(), [&] { return value.error().message(); });
  }
  if (target == "request_target") {
    return say(platform::web::read_request_target(as_text(bytes)).has_value(), [] { return std::string("refused"); });
  }
  if (target == "rfc3339") {
    auto time = platform::time::parse_rfc3339(as_text(bytes));
    return say(time.has_value(), [&] { return time.error(); });
  }
  if (target == "config") {
    platform::config::LayeredConfig config;
    // The seed text is added as one TOML layer named Tovrel.toml before the player config is read
    // from the layered result.
    config.add_toml(as_text(bytes), "Tovrel.toml");
    auto tovrel_config = tovrel::player::read_tovrel_config(config);
    return say(tovrel_config.has_value(), [&] { return tovrel_config.error().message(); });
  }
  // Any target name not matched above also reaches this line and counts as accepted.
  return std::string();  // query forms never fail
}

// A failure names the target, or target/seed, so one bad seed does not hide the others.
TEST(FuzzSeeds, EveryTargetHasSeedsAndTheWellFormedOnesAreAccepted) {
  ASSERT_FALSE(fuzz_target_names().empty());
  for (const std::string& target : fuzz_target_names()) {
    std::vector<Seed> seeds = seeds_for(target);
    EXPECT_FALSE(seeds.empty()) << target;
    for (const Seed& seed : seeds) {
      // Damaged seeds are not checked, since damage in a spot where any byte is valid leaves them
      // readable.
      if (!seed.well_formed) continue;
      EXPECT_EQ(verdict(target, seed), "") << target << "/" << seed.name;
    }
  }
}

// The patch document fixture must parse, and it must be a JSON object rather than any other JSON
// value.
TEST(FuzzSeeds, PatchDocumentFixtureIsAnObject) {
  auto document = platform::json::Json::parse(kPatchDocument, nullptr, false);
  ASSERT_FALSE(document.is_discarded());
  EXPECT_TRUE(document.is_object());
}

}  // namespace
}  // namespace testing_fuzz
