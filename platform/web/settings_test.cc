/*
 * Checks that a default-built ServerSettings passes validate and holds the expected defaults, and
 * that validate reports every problem at once, beginning with problems already recorded. It also
 * pins the exact spellings parse_log_level and signal_number accept, the text and order of
 * deprecation_warnings, and which severities each Logger level admits.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "platform/web/settings.h"

namespace platform::web {
namespace {

TEST(ServerSettings, DefaultsAreValid) {
  ServerSettings s;
  EXPECT_TRUE(validate(s).empty());
  EXPECT_EQ(s.address, "127.0.0.1");
  EXPECT_EQ(s.port, 8000);
  EXPECT_EQ(s.keep_alive, 5);
  EXPECT_EQ(s.write_timeout, std::chrono::seconds(30));
  EXPECT_EQ(s.limits.at("form"), 32u * 1024);
  EXPECT_EQ(s.limits.at("data-form"), 2u * 1024 * 1024);
  EXPECT_EQ(s.shutdown.grace, 2);
  EXPECT_EQ(s.shutdown.mercy, 3);
  EXPECT_EQ(s.shutdown.signals, std::vector<std::string>{"term"});
  EXPECT_EQ(s.log_level, LogLevel::Critical);
  EXPECT_GE(s.workers, 1);
}

// Five problems come back: the one already in problems stays first, and each of the four fields
// set wrong adds one, with the unknown signal "kill" named last.
TEST(ServerSettings, ValidateListsEveryProblem) {
  ServerSettings s;
  s.problems.push_back("`port`: expected an integer, found a string");
  s.address = "localhost:80";
  s.port = 65536;
  s.keep_alive = -1;
  s.shutdown.signals = {"term", "kill"};
  std::vector<std::string> problems = validate(s);
  ASSERT_EQ(problems.size(), 5u);
  EXPECT_EQ(problems[0], "`port`: expected an integer, found a string");
  EXPECT_NE(problems[4].find("kill"), std::string::npos);

  // A bare IPv6 address and port 0 are both accepted.
  ServerSettings v6;
  v6.address = "::1";
  v6.port = 0;
  EXPECT_TRUE(validate(v6).empty());
}

TEST(ServerSettings, LogLevelWordsAndSignalNames) {
  EXPECT_EQ(parse_log_level("normal"), LogLevel::Normal);
  // Matching is case-sensitive, so "Normal" fails here just as "TERM" fails for signal names
  // below.
  EXPECT_EQ(parse_log_level("Normal"), std::nullopt);
  EXPECT_EQ(parse_log_level("verbose"), std::nullopt);
  EXPECT_EQ(signal_number("term"), SIGTERM);
  EXPECT_EQ(signal_number("usr2"), SIGUSR2);
  EXPECT_EQ(signal_number("TERM"), std::nullopt);
}

TEST(ServerSettings, DeprecationWarnings) {
  ServerSettings s;
  s.deprecated_keys = {{"env", "profile `default` of /srv/Tovrel.toml"}, {"log", "profile `global`"}};
  // Only "production" and "DEVELOPMENT" yield warnings; "Dev2" and "default" yield none. Their
  // warnings follow name order, which puts "DEVELOPMENT" first because uppercase letters sort
  // before lowercase ones.
  s.profile_names = {"production", "Dev2", "default", "DEVELOPMENT"};
  std::vector<std::string> expected = {
      "found value for deprecated config key `env`",
      "   >> in profile `default` of /srv/Tovrel.toml",
      "   >> key has been by replaced by `profile`",
      "found value for deprecated config key `log`",
      "   >> in profile `global`",
      "   >> key has been by replaced by `log_level`",
      "found set deprecated profile `DEVELOPMENT`",  // the first in name order
      "   >> profile was replaced by `debug`",
      "found set deprecated profile `production`",
      "   >> profile was replaced by `release`",
  };
  EXPECT_EQ(deprecation_warnings(s), expected);
  EXPECT_TRUE(deprecation_warnings(ServerSettings{}).empty());
}

TEST(Logger, LevelsAdmitWhatTheyShould) {
  using S = Logger::Severity;
  Logger off(LogLevel::Off, false), critical(LogLevel::Critical, false), normal(LogLevel::Normal, false),
      debug(LogLevel::Debug, false);
  // Off admits nothing, not even Error; Critical admits Warning but not Info, Normal admits Info
  // but not Debug, and Debug admits Debug.
  EXPECT_FALSE(off.admits(S::Error));
  EXPECT_TRUE(critical.admits(S::Warning));
  EXPECT_FALSE(critical.admits(S::Info));
  EXPECT_TRUE(normal.admits(S::Info));
  EXPECT_FALSE(normal.admits(S::Debug));
  EXPECT_TRUE(debug.admits(S::Debug));
}

}  // namespace
}  // namespace platform::web
