/*
 * Tests reading the server settings through a full layered configuration. Each case merges the
 * built-in defaults, whose Server identity is test-server, under one TOML text that has a fixed
 * source path, and then reads the merged view. The cases check three things: an empty file reads
 * back the built-in values, profile [global] overrides [default] with tables merged key by key,
 * and each bad setting fails with a description that names the key, the profile and the file.
 */
#include "platform/config/web_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace platform::config {
namespace {

using ::testing::ElementsAre;

// The source name that every error description in the bad-settings cases ends with.
constexpr char kSource[] = "/srv/App.toml";

// Defaults are added before the file so that the file's keys override them; select picks the
// profile whose keys join the merge before the view is read.
Expected<WebSettings, ConfigError> read_with(const std::string& toml, const std::string& profile = "default") {
  LayeredConfig config;
  config.add_defaults(kDefaultProfile, server_defaults("test-server"));
  config.add_toml(toml, kSource);
  config.select(profile);
  auto view = config.merged();
  EXPECT_TRUE(view.has_value());
  return read_web_settings(*view);
}

// With an empty file every value comes from the defaults layer. Workers, limits and temp_dir
// depend on the machine, so they are compared with default_web_settings rather than with fixed
// numbers.
TEST(WebSettings, BuiltInDefaultsReadBackUnchanged) {
  auto settings = read_with("");
  ASSERT_TRUE(settings.has_value()) << settings.error().description();
  WebSettings expected = default_web_settings("test-server");
  EXPECT_EQ(settings->address, "127.0.0.1");
  EXPECT_EQ(settings->port, 8000);
  EXPECT_EQ(settings->workers, expected.workers);
  EXPECT_GE(settings->workers, 1u);
  EXPECT_EQ(settings->keep_alive, 5u);
  EXPECT_EQ(settings->limits, expected.limits);
  EXPECT_EQ(settings->limits.at("form"), 32u * 1024);
  EXPECT_EQ(settings->limits.at("data-form"), 2u * 1024 * 1024);
  EXPECT_FALSE(settings->tls.has_value());
  // The identity reaches the settings through the defaults layer, not through the fallback of
  // read_web_settings, which would send no Server header.
  EXPECT_EQ(settings->ident, std::optional<std::string>("test-server"));
  EXPECT_EQ(settings->temp_dir, expected.temp_dir);
  EXPECT_EQ(settings->log_level, LogLevel::Critical);
  EXPECT_TRUE(settings->cli_colors);
  EXPECT_TRUE(settings->shutdown.ctrlc);
  EXPECT_THAT(settings->shutdown.signals, ElementsAre("term"));
  EXPECT_EQ(settings->shutdown.grace, 2u);
  EXPECT_EQ(settings->shutdown.mercy, 3u);
  EXPECT_TRUE(settings->shutdown.force);
}

// Table keys merge one by one. [default] sets limits.json to 10, yet form keeps its 32 KiB
// default. [global] sets only shutdown.ctrlc, while grace 7 from [default] and mercy 3 from the
// defaults survive. The unknown app table is ignored.
TEST(WebSettings, ProfilesOverrideKeysAndTablesMergeKeyByKey) {
  auto settings = read_with(R"(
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
  EXPECT_EQ(settings->keep_alive, 0u);
  EXPECT_EQ(settings->limits.at("json"), 10u);
  EXPECT_EQ(settings->limits.at("form"), 32u * 1024);
  ASSERT_TRUE(settings->tls.has_value());
  EXPECT_EQ(settings->tls->certs, "c.pem");
  EXPECT_EQ(settings->tls->key, "k.pem");
  // ident = false means no Server header, not the text false.
  EXPECT_EQ(settings->ident, std::nullopt);
  EXPECT_EQ(settings->log_level, LogLevel::Debug);
  EXPECT_FALSE(settings->shutdown.ctrlc);
  // Duplicate signal names are dropped and the first occurrence is kept, so hup, term, hup reads
  // as hup, term.
  EXPECT_THAT(settings->shutdown.signals, ElementsAre("hup", "term"));
  EXPECT_EQ(settings->shutdown.grace, 7u);
  EXPECT_EQ(settings->shutdown.mercy, 3u);
}

// Each description gives the kind of error, the value found and what was expected, then the key
// path (dotted inside tables, indexed inside arrays), the profile and the file. 65536 is one past
// the port range and 4294967296 is one past keep_alive's 32-bit range.
TEST(WebSettings, BadSettingsAreDescribed) {
  struct Case {
    std::string toml;
    std::string description;
  };
  const std::string in_default = "profile `default`, file `/srv/App.toml`)";
  const Case cases[] = {
      {"[default]\nport = \"8000\"",
       "invalid type: found string \"8000\", expected an unsigned 16-bit integer (key `port`, " + in_default},
      {"[default]\nport = 65536",
       "invalid value: found integer 65536, expected an unsigned 16-bit integer (key `port`, " + in_default},
      {"[global]\naddress = \"localhost\"",
       "invalid value: found string \"localhost\", expected an IP address (key `address`, profile `global`, file "
       "`/srv/App.toml`)"},
      {"[default]\nlog_level = \"Debug\"",
       "invalid value: found string \"Debug\", expected one of `off`, `critical`, `normal`, `debug` (key "
       "`log_level`, " + in_default},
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
      {"[default]\nshutdown = 3",
       "invalid type: found integer 3, expected a table (key `shutdown`, " + in_default},
  };
  // SCOPED_TRACE labels any failure with the TOML text of its case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toml);
    auto settings = read_with(c.toml);
    ASSERT_FALSE(settings.has_value());
    EXPECT_EQ(settings.error().description(), c.description);
  }
}

}  // namespace
}  // namespace platform::config
