// The archive settings: where the tapes, site assets, dictionaries and feed
// files are, and the few knobs of the server's caches and fairings.
//
// They sit in the table `tovrel` of the merged configuration view (so in the
// file under `default.tovrel`, `global.tovrel` or `<profile>.tovrel`), the
// feed settings in `tovrel.feed`. Each record is written either as a table
// (keys are the field names, compared exactly; other keys are ignored) or as
// an array giving every field by position in the order below.
//
// Optional fields stay absent when not given; the defaults are applied only
// where the values are used (the *_or_default accessors).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/config/config_error.h"
#include "platform/config/layered_config.h"
#include "platform/core/expected.h"

namespace tovrel::player {

// Feed files and cache, in the order of the array form and of the feed loader's arguments.
struct FeedConfig {
  static constexpr std::size_t kFieldCount = 6;
  static constexpr std::uint64_t kDefaultCacheSize = 50;

  std::string index;      // 0: feed index file
  std::string path;       // 1: feed data file
  std::string dict;       // 2: feed dictionary file
  std::string id_table;   // 3: id table file
  std::string tag_table;  // 4: tag table file
  std::optional<std::uint64_t> cache_size;  // 5: event cache capacity

  std::uint64_t cache_size_or_default() const { return cache_size.value_or(kDefaultCacheSize); }
};

struct TovrelConfig {
  static constexpr std::size_t kFieldCount = 9;
  static constexpr std::uint64_t kDefaultCachedPageCapacity = 20;
  static constexpr std::uint64_t kDefaultEntitiesCacheSize = 30;
  static constexpr std::uint32_t kDefaultStreamDataStep = 5;

  std::string tapes;                                  // 0: directory of entity tapes
  std::string site_assets;                            // 1: directory of site-asset files
  std::optional<std::string> zstd_dictionaries;       // 2: directory of "*.dict" dictionaries
  std::optional<FeedConfig> feed;                     // 3: the event feed; absent: no feed
  std::optional<std::uint64_t> cached_page_capacity;  // 4: page cache capacity
  std::optional<std::uint64_t> entities_cache_size;   // 5: per-type entity cache capacity
  std::optional<bool> time_responses;                 // 6: request timing fairing
  std::optional<bool> cors;                           // 7: CORS fairing
  std::optional<std::uint32_t> stream_data_step;      // 8: seconds between stream documents

  std::uint64_t cached_page_capacity_or_default() const {
    return cached_page_capacity.value_or(kDefaultCachedPageCapacity);
  }
  std::uint64_t entities_cache_size_or_default() const {
    return entities_cache_size.value_or(kDefaultEntitiesCacheSize);
  }
  // The fairings are attached only for an explicit true.
  bool time_responses_enabled() const { return time_responses.value_or(false); }
  bool cors_enabled() const { return cors.value_or(false); }
  std::uint32_t stream_data_step_or_default() const { return stream_data_step.value_or(kDefaultStreamDataStep); }
};

// Why the archive settings could not be read.
class TovrelConfigError {
 public:
  explicit TovrelConfigError(platform::config::ConfigError cause) : cause_(std::move(cause)) {}
  // "missing tovrel config!: " followed by the cause's description.
  std::string message() const;

 private:
  platform::config::ConfigError cause_;
};

// Reads the entry `tovrel` of `view`.
platform::Expected<TovrelConfig, TovrelConfigError> read_tovrel_config(const platform::config::View& view);

// Reads the entry `tovrel` of the merged view of `config`'s selected profile;
// a failed file layer fails here.
platform::Expected<TovrelConfig, TovrelConfigError> read_tovrel_config(const platform::config::LayeredConfig& config);

}  // namespace tovrel::player
