#include "player/src/config/server_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tovrel::player {
namespace {

using ::testing::ElementsAre;

platform::config::LayeredConfig layered(const std::string& toml, const std::string& profile = "default") {
  platform::config::LayeredConfig config;
  config.add_defaults(platform::config::kDefaultProfile, web_server_defaults());
  config.add_toml(toml, "/srv/Tovrel.toml");
  config.select(profile);
  return config;
}

TEST(ServerSettings, DefaultsMatchTheFrameworksOwn) {
  platform::web::ServerSettings read = server_settings(layered(""));
  platform::web::ServerSettings builtin;
  EXPECT_TRUE(read.problems.empty());
  EXPECT_EQ(read.address, builtin.address);
  EXPECT_EQ(read.port, builtin.port);
  EXPECT_EQ(read.keep_alive, builtin.keep_alive);
  EXPECT_EQ(read.limits, builtin.limits);
  EXPECT_EQ(read.ident, builtin.ident);
  EXPECT_EQ(read.temp_dir, builtin.temp_dir);
  EXPECT_EQ(read.log_level, builtin.log_level);
  EXPECT_EQ(read.shutdown.signals, builtin.shutdown.signals);
  EXPECT_EQ(read.shutdown.grace, builtin.shutdown.grace);
  EXPECT_EQ(read.shutdown.mercy, builtin.shutdown.mercy);
  EXPECT_TRUE(platform::web::validate(read).empty());
}

TEST(ServerSettings, ReadsTheSelectedProfileAndNotesObsoleteKeys) {
  platform::web::ServerSettings read = server_settings(layered(R"(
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
  EXPECT_EQ(read.log_level, platform::web::LogLevel::Normal);
  EXPECT_EQ(read.ident, std::nullopt);
  EXPECT_THAT(read.profile_names, ElementsAre("default", "Development", "global"));
  ASSERT_EQ(read.deprecated_keys.size(), 2u);
  EXPECT_EQ(read.deprecated_keys[0].key, "env");
  EXPECT_EQ(read.deprecated_keys[0].location, "profile `global` of /srv/Tovrel.toml");
  EXPECT_EQ(read.deprecated_keys[1].key, "log");
  EXPECT_EQ(read.deprecated_keys[1].location, "profile `default` of /srv/Tovrel.toml");
}

TEST(ServerSettings, ABadSettingBecomesAProblemForLaunch) {
  platform::web::ServerSettings read = server_settings(layered("[default]\nport = \"8000\"\n"));
  EXPECT_THAT(read.problems,
              ElementsAre("invalid type: found string \"8000\", expected an unsigned 16-bit integer (key `port`, "
                          "profile `default`, file `/srv/Tovrel.toml`)"));
  EXPECT_FALSE(platform::web::validate(read).empty());
}

}  // namespace
}  // namespace tovrel::player
