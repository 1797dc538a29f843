/*
 * The `tovrel` entry of a merged view is read into TovrelConfig and its `feed` field into
 * FeedConfig. Any failure, including one from merging the layers, is wrapped in TovrelConfigError.
 * Each record goes through a RecordReader opened with the record's field count, and each field is
 * read by the index and name matching the header's declared order.
 */
#include "player/src/config/tovrel_config.h"

#include <limits>

#include "platform/config/record_reader.h"

namespace tovrel::player {

namespace {

using platform::Expected;
using platform::Unexpected;
using platform::config::ConfigError;
using platform::config::RecordReader;
using platform::config::Value;
using platform::config::View;

// `key_path` is the record's own path, so a bad field is reported as, for example,
// `tovrel.feed.cache_size`.
Expected<FeedConfig, ConfigError> read_feed(const View& view, const Value& value, std::string key_path) {
  RecordReader record = TRY(RecordReader::open(view, value, std::move(key_path), "FeedConfig", FeedConfig::kFieldCount));
  FeedConfig feed;
  feed.index = TRY(record.required_string(0, "index"));
  feed.path = TRY(record.required_string(1, "path"));
  feed.dict = TRY(record.required_string(2, "dict"));
  feed.id_table = TRY(record.required_string(3, "id_table"));
  feed.tag_table = TRY(record.required_string(4, "tag_table"));
  feed.cache_size = TRY(record.optional_unsigned(5, "cache_size"));
  return feed;
}

Expected<TovrelConfig, ConfigError> read_record(const View& view) {
  const Value* entry = view.root.find("tovrel");
  // An absent entry gives the message "missing field `tovrel`", followed by the profile and file
  // in the tests.
  if (entry == nullptr) return Unexpected(view.missing_field("tovrel", ""));
  RecordReader record = TRY(RecordReader::open(view, *entry, "tovrel", "TovrelConfig", TovrelConfig::kFieldCount));
  TovrelConfig config;
  config.tapes = TRY(record.required_string(0, "tapes"));
  config.site_assets = TRY(record.required_string(1, "site_assets"));
  config.zstd_dictionaries = TRY(record.optional_string(2, "zstd_dictionaries"));
  // An absent feed leaves `config.feed` empty. The feed's path comes from the parent record, so
  // errors inside it stay located under `tovrel`.
  if (const Value* feed = record.field(3, "feed")) config.feed = TRY(read_feed(view, *feed, record.field_path(3, "feed")));
  config.cached_page_capacity = TRY(record.optional_unsigned(4, "cached_page_capacity"));
  config.entities_cache_size = TRY(record.optional_unsigned(5, "entities_cache_size"));
  config.time_responses = TRY(record.optional_boolean(6, "time_responses"));
  config.cors = TRY(record.optional_boolean(7, "cors"));
  // The 32-bit maximum makes 4294967296 fail as "expected an unsigned 32-bit integer", so the cast
  // never truncates; 4294967295 reads unchanged.
  if (auto step = TRY(record.optional_unsigned(8, "stream_data_step", std::numeric_limits<std::uint32_t>::max())))
    config.stream_data_step = static_cast<std::uint32_t>(*step);
  return config;
}

}  // namespace

// Every failure carries this prefix, even a TOML syntax error found while merging.
std::string TovrelConfigError::message() const { return "missing tovrel config!: " + cause_.description(); }

platform::Expected<TovrelConfig, TovrelConfigError> read_tovrel_config(const View& view) {
  auto config = read_record(view);
  // Errors from reading the record and errors from merging the view (see 285) end up as the same
  // error type.
  if (!config) return Unexpected(TovrelConfigError(std::move(config).error()));
  return std::move(config).value();
}

platform::Expected<TovrelConfig, TovrelConfigError> read_tovrel_config(const platform::config::LayeredConfig& config) {
  auto view = config.merged();
  if (!view) return Unexpected(TovrelConfigError(std::move(view).error()));
  return read_tovrel_config(*view);
}

}  // namespace tovrel::player
