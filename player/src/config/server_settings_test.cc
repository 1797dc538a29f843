/*
 * These tests check how server settings are read from a layered configuration. Each test builds a
 * LayeredConfig with the framework defaults from web_server_defaults() as its lowest layer, then a
 * TOML text at a fixed path, then a selected profile. The tests cover four things: keys the file
 * leaves out keep the framework's defaults, profiles and tables merge key by key, each bad setting
 * is described with its key, profile and file, and server_settings() turns a failure into a launch
 * problem instead of an error.
 */
#include "player/src/config/server_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tovrel::player {
namespace {

using ::testing::ElementsAre;
using platform::web::LogLevel;
using platform::web::ServerSettings;

// The defaults layer is added before the file and the profile is selected last, as the tests
// assume. The path "/srv/Tovrel.toml" appears in every expected error description and
// deprecated-key location, so changing it means changing those strings.
platform::config::LayeredConfig layered(const std::string& toml, const std::string& profile = "default") {
  platform::config::LayeredConfig config;
  config.add_defaults(platform::config::kDefaultProfile, web_server_defaults());
  config.add_toml(toml, "/srv/Tovrel.toml");
  config.select(profile);
  return config;
}

// This helper calls read_server_settings directly, so a bad setting comes back as an error to
// compare instead of an entry in `problems`. It always reads the `default` profile.
platform::Expected<ServerSettings, platform::config::ConfigError> read(const std::string& toml) {
  auto view = layered(toml).merged();
  EXPECT_TRUE(view.has_value());
  return read_server_settings(*view);
}

// With an empty file, every value comes from web_server_defaults(). Comparing against a
// default-constructed ServerSettings shows that the defaults table reads back to the framework's
// own values. `ident` comes back as "Tovrel" because the defaults table carries it, whereas an
// `ident` absent from every layer would send no Server header.
TEST(ServerSettings, TheFrameworksDefaultsReadBackUnchanged) {
  ServerSettings read = server_settings(layered(""));
  ServerSettings builtin;
  EXPECT_TRUE(read.problems.empty());
  EXPECT_EQ(read.address, "127.0.0.1");
  EXPECT_EQ(read.port, 8000);
  EXPECT_EQ(read.workers, builtin.workers);
  EXPECT_GE(read.workers, 1);
  EXPECT_EQ(read.keep_alive, 5);
  EXPECT_EQ(read.limits, builtin.limits);
  EXPECT_EQ(read.limits.at("form"), 32u * 1024);
  EXPECT_EQ(read.limits.at("data-form"), 2u * 1024 * 1024);
  EXPECT_FALSE(read.tls.has_value());
  EXPECT_EQ(read.ident, std::optional<std::string>("Tovrel"));
  EXPECT_EQ(read.temp_dir, builtin.temp_dir);
  EXPECT_EQ(read.log_level, LogLevel::Critical);
  EXPECT_TRUE(read.cli_colors);
  EXPECT_TRUE(read.shutdown.ctrlc);
  EXPECT_THAT(read.shutdown.signals, ElementsAre("term"));
  EXPECT_EQ(read.shutdown.grace, 2);
  EXPECT_EQ(read.shutdown.mercy, 3);
  EXPECT_TRUE(read.shutdown.force);
  EXPECT_TRUE(platform::web::validate(read).empty());
}

// Here `global` overrides `default`: the port 0 becomes 65535. `shutdown` merges key by key:
// `ctrlc` comes from global, `grace` and `signals` from default, and `mercy` keeps the built-in 3.
// `limits` gains `json` while keeping `form`. The repeated "hup" in ["hup", "term", "hup"] counts
// once, and the first order is kept. The unknown `app` key is ignored.
TEST(ServerSettings, ProfilesOverrideKeysAndTablesMergeKeyByKey) {
  auto settings = read(R"(
[default]
address = "::1"
port = 0
keep_alive = 0
limits = { json = 10 }
tls = { certs = "c.pem", key = "k.pem" }
ident = false
log_level = "debug"
shutdown = { grace = 7, signals = ["hup", "term", "hup"] }
app = { ignored = true }

[global]
port = 65535
shutdown = { ctrlc = false }
)");
  ASSERT_TRUE(settings.has_value()) << settings.error().description();
  EXPECT_EQ(settings->address, "::1");
  EXPECT_EQ(settings->port, 65535);
  EXPECT_EQ(settings->keep_alive, 0);
  EXPECT_EQ(settings->limits.at("json"), 10u);
  EXPECT_EQ(settings->limits.at("form"), 32u * 1024);
  ASSERT_TRUE(settings->tls.has_value());
  EXPECT_EQ(settings->tls->certs, "c.pem");
  EXPECT_EQ(settings->tls->key, "k.pem");
  EXPECT_EQ(settings->ident, std::nullopt);
  EXPECT_EQ(settings->log_level, LogLevel::Debug);
  EXPECT_FALSE(settings->shutdown.ctrlc);
  EXPECT_THAT(settings->shutdown.signals, ElementsAre("hup", "term"));
  EXPECT_EQ(settings->shutdown.grace, 7);
  EXPECT_EQ(settings->shutdown.mercy, 3);
}

// "invalid type" means the value is the wrong kind; "invalid value" means the right kind out of
// range. For example, 65536 is one past the unsigned 16-bit range. The location names the full key
// path (such as `limits.json` or `shutdown.signals[1]`), the profile that gave the value, and the
// file.
TEST(ServerSettings, BadSettingsAreDescribed) {
  struct Case {
    std::string toml;
    std::string description;
  };
  const std::string in_default = "profile `default`, file `/srv/Tovrel.toml`)";
  const Case cases[] = {
      {"[default]\nport = \"8000\"",
       "invalid type: found string \"8000\", expected an unsigned 16-bit integer (key `port`, " + in_default},
      {"[default]\nport = 65536",
       "invalid value: found integer 65536, expected an unsigned 16-bit integer (key `port`, " + in_default},
      {"[global]\naddress = \"localhost\"",
       "invalid value: found string \"localhost\", expected an IP address (key `address`, profile `global`, file "
       "`/srv/Tovrel.toml`)"},
      {"[default]\nlog_level = \"Debug\"",
       "invalid value: found string \"Debug\", expected one of `off`, `critical`, `normal`, `debug` (key "
       "`log_level`, " + in_default},
      {"[default]\nlog_level = 1",
       "invalid type: found integer 1, expected one of `off`, `critical`, `normal`, `debug` (key `log_level`, " +
           in_default},
      {"[default]\nident = true",
       "invalid value: found boolean true, expected a string or false (key `ident`, " + in_default},
      {"[default]\nkeep_alive = 4294967296",
       "invalid value: found integer 4294967296, expected an unsigned 32-bit integer (key `keep_alive`, " +
           in_default},
      {"[default]\nworkers = -2",
       "invalid value: found integer -2, expected an unsigned 64-bit integer (key `workers`, " + in_default},
      {"[default]\nlimits = { json = \"1 MiB\" }",
       "invalid type: found string \"1 MiB\", expected an unsigned 64-bit integer (key `limits.json`, " +
           in_default},
      {"[default]\ntls = { certs = \"c\" }", "missing field `key` (key `tls`, " + in_default},
      {"[default]\nshutdown = { signals = [\"term\", \"kill\"] }",
       "invalid value: found string \"kill\", expected one of `alrm`, `chld`, `hup`, `int`, `io`, `pipe`, `quit`, "
       "`term`, `usr1`, `usr2` (key `shutdown.signals[1]`, " + in_default},
      {"[default]\nshutdown = { mercy = 4294967296 }",
       "invalid value: found integer 4294967296, expected an unsigned 32-bit integer (key `shutdown.mercy`, " +
           in_default},
      {"[default]\nshutdown = 3",
       "invalid type: found integer 3, expected a table (key `shutdown`, " + in_default},
  };
  // Each case is traced by its TOML. ASSERT_FALSE ends the whole test at the first case that reads
  // without error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toml);
    auto settings = read(c.toml);
    ASSERT_FALSE(settings.has_value());
    EXPECT_EQ(settings.error().description(), c.description);
  }
}

// The selected "development" matches the section "Development" regardless of case, while
// `profile_names` keep their written spelling. The obsolete keys `log` and `env` are only noted,
// with their profile and file, and do not count as problems.
TEST(ServerSettings, ReadsTheSelectedProfileAndNotesObsoleteKeys) {
  ServerSettings read = server_settings(layered(R"(
[default]
port = 9000
log = "debug"
[Development]
port = 9100
log_level = "normal"
ident = false
[global]
env = "dev"
)",
                                                "development"));
  EXPECT_TRUE(read.problems.empty());
  EXPECT_EQ(read.profile, "development");
  EXPECT_EQ(read.port, 9100);
  EXPECT_EQ(read.log_level, LogLevel::Normal);
  EXPECT_EQ(read.ident, std::nullopt);
  EXPECT_THAT(read.profile_names, ElementsAre("default", "Development", "global"));
  ASSERT_EQ(read.deprecated_keys.size(), 2u);
  EXPECT_EQ(read.deprecated_keys[0].key, "env");
  EXPECT_EQ(read.deprecated_keys[0].location, "profile `global` of /srv/Tovrel.toml");
  EXPECT_EQ(read.deprecated_keys[1].key, "log");
  EXPECT_EQ(read.deprecated_keys[1].location, "profile `default` of /srv/Tovrel.toml");
}

// The same bad port, read through server_settings(), does not fail. It yields one problem with the
// identical description, and validate() then reports it, so launching would stop.
TEST(ServerSettings, ABadSettingBecomesAProblemForLaunch) {
  ServerSettings read = server_settings(layered("[default]\nport = \"8000\"\n"));
  EXPECT_THAT(read.problems,
              ElementsAre("invalid type: found string \"8000\", expected an unsigned 16-bit integer (key `port`, "
                          "profile `default`, file `/srv/Tovrel.toml`)"));
  EXPECT_FALSE(platform::web::validate(read).empty());
}

}  // namespace
}  // namespace tovrel::player
