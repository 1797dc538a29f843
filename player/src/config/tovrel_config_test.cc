/*
 * These tests drive read_tovrel_config through a LayeredConfig built like the server's: framework
 * defaults, then a TOML text at kFile, then a selected profile. Each outcome is turned into a
 * single line of text, so one table of cases can cover field reading, profile layering and every
 * error message. A second test checks that the *_or_default accessors replace only absent values,
 * never zero.
 */
#include "player/src/config/tovrel_config.h"

#include <gtest/gtest.h>

#include "player/src/config/server_settings.h"

namespace tovrel::player {
namespace {

using platform::config::LayeredConfig;

// This path appears in every expected error location.
constexpr char kFile[] = "/srv/tovrel/Tovrel.toml";

// The server's defaults layer is included, so each case reads against the same lower layer as the
// program. That layer has no `tovrel` entry, as the "no tovrel entry" case shows.
platform::Expected<TovrelConfig, TovrelConfigError> read(const std::string& toml, const std::string& profile) {
  LayeredConfig config;
  config.add_defaults(platform::config::kDefaultProfile, web_server_defaults());
  config.add_toml(toml, kFile);
  config.select(profile);
  return read_tovrel_config(config);
}

// The archive settings in one line, or the failure's message.
std::string outcome(const std::string& toml, const std::string& profile = "default") {
  // A failure returns the full message, so every expected failure begins with "missing tovrel
  // config!: ".
  auto config = read(toml, profile);
  if (!config) return config.error().message();
  const TovrelConfig& c = *config;
  // An absent value prints "-" so it stays distinct from 0; "every key" expects pages=0.
  auto count = [](const auto& value) { return value ? std::to_string(*value) : std::string("-"); };
  // This prints three states, so an explicit false ("timing=false") is distinct from an absent
  // flag ("-").
  auto flag = [](const std::optional<bool>& value) { return value ? (*value ? "true" : "false") : "-"; };
  std::string text = "tapes=" + c.tapes + " site_assets=" + c.site_assets +
                     " dicts=" + c.zstd_dictionaries.value_or("-") + " pages=" + count(c.cached_page_capacity) +
                     " entities=" + count(c.entities_cache_size) + " timing=" + flag(c.time_responses) +
                     " cors=" + flag(c.cors) + " step=" + count(c.stream_data_step);
  // The feed part is appended only when a feed was read; kMinimal ends without one.
  if (c.feed) {
    text += " feed=" + c.feed->index + "," + c.feed->path + "," + c.feed->dict + "," + c.feed->id_table + "," +
            c.feed->tag_table + "," + count(c.feed->cache_size);
  }
  return text;
}

// This is the line for a record with only the two required keys: every optional field prints "-"
// and there is no feed part.
constexpr char kMinimal[] = "tapes=t site_assets=s dicts=- pages=- entities=- timing=- cors=- step=-";

// `profile` is passed to select(). `outcome` is either the summary line from outcome() or the
// error message.
struct Case {
  std::string name;
  std::string profile;
  std::string toml;
  std::string outcome;
};

// The layering cases show the rules. Profile names ignore case on both the section and the
// selection. `global` wins over the selected profile: for "Staging", site_assets comes from global
// while tapes comes from staging. An unknown profile still reads `default` and `global`. Nested
// tables such as `feed` merge key by key across profiles, so `mine` adds only cache_size.
TEST(ReadTovrelConfig, TableOfCases) {
  const std::string at_default = "profile `default`, file `/srv/tovrel/Tovrel.toml`)";
  // These are the five required feed keys; cases append cache_size when they need it.
  const std::string feed_paths = "index = 'i'\npath = 'p'\ndict = 'd'\nid_table = 'id'\ntag_table = 'tag'\n";
  // Some cases mark the edges. In "every key", 9223372036854775807 reads as an unsigned 64-bit
  // value, 4294967295 is the largest step, and a stray `workers` is ignored. The array forms
  // ignore extra elements at both levels, while fewer than 9 or 6 elements fail. A top-level
  // [tovrel] section counts as a profile, so the entry is missing. A plain top-level value fails
  // the file layer. Array positions appear in errors as `tovrel[6]`.
  const Case cases[] = {
      // Reading.
      {"only the required keys", "default", "[default.tovrel]\ntapes = 't'\nsite_assets = 's'\n", kMinimal},
      {"every key", "default",
       "[default.tovrel]\ntapes = 't'\nsite_assets = 's'\nzstd_dictionaries = 'z'\ncached_page_capacity = 0\n"
       "entities_cache_size = 9223372036854775807\ntime_responses = false\ncors = true\n"
       "stream_data_step = 4294967295\nworkers = 3\n[default.tovrel.feed]\n" + feed_paths + "cache_size = 7\n",
       "tapes=t site_assets=s dicts=z pages=0 entities=9223372036854775807 timing=false cors=true "
       "step=4294967295 feed=i,p,d,id,tag,7"},
      {"array form, extra elements ignored", "default",
       "[default]\ntovrel = ['t', 's', 'z', ['i', 'p', 'd', 'id', 'tag', 1, 'x'], 2, 3, true, false, 4, 'x']\n",
       "tapes=t site_assets=s dicts=z pages=2 entities=3 timing=true cors=false step=4 feed=i,p,d,id,tag,1"},
      // Profiles: names ignore case, global overrides, tables merge key by key.
      {"profile names ignore case", "default", "[DEFAULT.tovrel]\ntapes = 't'\nsite_assets = 's'\n", kMinimal},
      {"global overrides default", "default",
       "[default.tovrel]\ntapes = 't'\nsite_assets = 's'\ncors = false\n[global.tovrel]\ncors = true\n",
       "tapes=t site_assets=s dicts=- pages=- entities=- timing=- cors=true step=-"},
      {"global selected in capitals", "GLOBAL",
       "[default.tovrel]\ntapes = 't'\nsite_assets = 's'\n[global.tovrel]\ntapes = 'g'\n[other.tovrel]\ntapes = 'o'\n",
       "tapes=g site_assets=s dicts=- pages=- entities=- timing=- cors=- step=-"},
      {"unknown profile reads default and global", "nowhere",
       "[default.tovrel]\ntapes = 't'\nsite_assets = 's'\n[other.tovrel]\ntapes = 'o'\n", kMinimal},
      {"custom profile between default and global", "Staging",
       "[default.tovrel]\ntapes = 't'\nsite_assets = 's'\n[staging.tovrel]\ntapes = 'st'\nsite_assets = 'ss'\n"
       "[global.tovrel]\nsite_assets = 'g'\n",
       "tapes=st site_assets=g dicts=- pages=- entities=- timing=- cors=- step=-"},
      {"feed merged key by key from two profiles", "mine",
       "[default.tovrel]\ntapes = 't'\nsite_assets = 's'\n[default.tovrel.feed]\n" + feed_paths +
           "[mine.tovrel.feed]\ncache_size = 9\n",
       "tapes=t site_assets=s dicts=- pages=- entities=- timing=- cors=- step=- feed=i,p,d,id,tag,9"},
      // Failures.
      {"no tovrel entry", "default", "[default]\nport = 8000\n",
       "missing tovrel config!: missing field `tovrel` (" + at_default},
      {"a top-level tovrel table is a profile", "default", "[tovrel]\ntapes = 't'\nsite_assets = 's'\n",
       "missing tovrel config!: missing field `tovrel` (" + at_default},
      {"top-level plain value", "default", "port = 8000\n[default.tovrel]\ntapes = 't'\nsite_assets = 's'\n",
       "missing tovrel config!: invalid type: found integer 8000, expected a table of profile settings (key "
       "`port`, file `/srv/tovrel/Tovrel.toml`)"},
      {"syntax error", "default", "[default.tovrel]\ntapes = 't\n",
       "missing tovrel config!: TOML syntax error at line 2, column 11: Error while parsing literal string: "
       "control characters other than TAB (U+0009) are explicitly prohibited (file `/srv/tovrel/Tovrel.toml`)"},
      {"missing required key", "default", "[default.tovrel]\nsite_assets = 's'\n",
       "missing tovrel config!: missing field `tapes` (key `tovrel`, " + at_default},
      {"feed without tag_table", "default",
       "[default.tovrel]\ntapes = 't'\nsite_assets = 's'\n[default.tovrel.feed]\nindex = 'i'\npath = 'p'\n"
       "dict = 'd'\nid_table = 'id'\n",
       "missing tovrel config!: missing field `tag_table` (key `tovrel.feed`, " + at_default},
      {"boolean written as a string", "default", "[default.tovrel]\ntapes = 't'\nsite_assets = 's'\ncors = 'true'\n",
       "missing tovrel config!: invalid type: found string \"true\", expected a boolean (key `tovrel.cors`, " +
           at_default},
      {"path written as an integer", "default", "[default.tovrel]\ntapes = 1\nsite_assets = 's'\n",
       "missing tovrel config!: invalid type: found integer 1, expected a string (key `tovrel.tapes`, " + at_default},
      {"negative count", "default", "[default.tovrel]\ntapes = 't'\nsite_assets = 's'\ncached_page_capacity = -1\n",
       "missing tovrel config!: invalid value: found integer -1, expected an unsigned 64-bit integer (key "
       "`tovrel.cached_page_capacity`, " + at_default},
      {"float count", "default", "[default.tovrel]\ntapes = 't'\nsite_assets = 's'\ncached_page_capacity = 2.5\n",
       "missing tovrel config!: invalid type: found float 2.5, expected an unsigned 64-bit integer (key "
       "`tovrel.cached_page_capacity`, " + at_default},
      {"stream step beyond 32 bits", "default",
       "[default.tovrel]\ntapes = 't'\nsite_assets = 's'\nstream_data_step = 4294967296\n",
       "missing tovrel config!: invalid value: found integer 4294967296, expected an unsigned 32-bit integer (key "
       "`tovrel.stream_data_step`, " + at_default},
      {"bad value names the profile that gave it", "default",
       "[default.tovrel]\ntapes = 't'\nsite_assets = 's'\n[Global.tovrel.feed]\n" + feed_paths + "cache_size = -5\n",
       "missing tovrel config!: invalid value: found integer -5, expected an unsigned 64-bit integer (key "
       "`tovrel.feed.cache_size`, profile `Global`, file `/srv/tovrel/Tovrel.toml`)"},
      {"tovrel of the wrong kind", "default", "[default]\ntovrel = 'x'\n",
       "missing tovrel config!: invalid type: found string \"x\", expected struct TovrelConfig (key `tovrel`, " +
           at_default},
      {"short array", "default", "[default]\ntovrel = ['t', 's']\n",
       "missing tovrel config!: invalid length: found 2, expected struct TovrelConfig with 9 elements (key "
       "`tovrel`, " + at_default},
      {"short feed array", "default",
       "[default.tovrel]\ntapes = 't'\nsite_assets = 's'\nfeed = ['i', 'p', 'd', 'id', 'tag']\n",
       "missing tovrel config!: invalid length: found 5, expected struct FeedConfig with 6 elements (key "
       "`tovrel.feed`, " + at_default},
      {"feed of the wrong kind", "default", "[default.tovrel]\ntapes = 't'\nsite_assets = 's'\nfeed = true\n",
       "missing tovrel config!: invalid type: found boolean true, expected struct FeedConfig (key `tovrel.feed`, " +
           at_default},
      {"wrong kind inside the array form", "default",
       "[default]\ntovrel = ['t', 's', 'z', ['i', 'p', 'd', 'id', 'tag', 1], 2, 3, 'yes', false, 4]\n",
       "missing tovrel config!: invalid type: found string \"yes\", expected a boolean (key `tovrel[6]`, " +
           at_default},
  };
  // The trace carries the case's name, and EXPECT_EQ keeps going, so every failing case is
  // reported.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(c.toml, c.profile), c.outcome);
  }
}

TEST(TovrelConfig, DefaultsAreAppliedOnlyWhereUsed) {
  TovrelConfig config;
  EXPECT_EQ(config.cached_page_capacity_or_default(), 20u);
  EXPECT_EQ(config.entities_cache_size_or_default(), 30u);
  EXPECT_EQ(config.stream_data_step_or_default(), 5u);
  EXPECT_FALSE(config.time_responses_enabled());
  EXPECT_FALSE(config.cors_enabled());
  EXPECT_EQ(FeedConfig{}.cache_size_or_default(), 50u);

  config.cached_page_capacity = 0;
  config.stream_data_step = 0;
  config.cors = true;
  EXPECT_EQ(config.cached_page_capacity_or_default(), 0u);
  EXPECT_EQ(config.stream_data_step_or_default(), 0u);
  EXPECT_TRUE(config.cors_enabled());
}

}  // namespace
}  // namespace tovrel::player
