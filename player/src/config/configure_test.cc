/*
 * Tests configure against a scratch tree, with a guard restoring the process's working directory
 * after each test. The first case uses APPDIR as given, with the file still searched upward from
 * it. Another ignores a lower-case appdir while still matching a padded, lower-case profile
 * variable. A directory named like the file fixes the working directory yet is skipped when
 * reading. The last case checks the exact failure messages for an empty APPDIR and for a tree with
 * no file.
 */
#include "player/src/config/configure.h"

#include <gtest/gtest.h>

#include "testing/common/temp_folder.h"
#include "testing/common/working_directory_guard.h"
#include "player/src/config/server_settings.h"

namespace tovrel::player {
namespace {

using platform::config::EnvVar;
using testing_tools::TempFolder;
using testing_tools::WorkingDirectoryGuard;

constexpr char kSettings[] = "[default.tovrel]\ntapes = 'tapes'\nsite_assets = 'assets'\n";

platform::Expected<Configuration, ConfigurationFailure> run(const std::vector<EnvVar>& env,
                                                             const std::optional<std::filesystem::path>& executable) {
  return configure(env, executable, web_server_defaults());
}

TEST(Configure, AppDirIsTakenWithoutSearchingAndTheFileIsFoundUpwardFromIt) {
  TempFolder scratch;
  WorkingDirectoryGuard guard;
  scratch.write_file("Tovrel.toml", kSettings);
  std::filesystem::path app = scratch.make_folder("app");
  // This file sits beside the executable and must be ignored: APPDIR wins, so no executable-based
  // search happens, and the file read is the one found upward from the app folder.
  scratch.write_file("bin/Tovrel.toml", "[default.tovrel]\ntapes = 'not this one'\nsite_assets = 's'\n");
  std::filesystem::path executable = scratch.write_file("bin/server", "");

  auto configured = run({{"APPDIR", app.string()}}, executable);
  ASSERT_TRUE(configured.has_value()) << configured.error().message;
  EXPECT_EQ(std::filesystem::current_path(), app);
  EXPECT_EQ(configured->tovrel.tapes, "tapes");
  EXPECT_EQ(configured->layered.file(), scratch.file("Tovrel.toml"));
}

TEST(Configure, ExecutablesParentWithTheFileBecomesTheWorkingDirectory) {
  TempFolder scratch;
  WorkingDirectoryGuard guard;
  scratch.write_file("Tovrel.toml", kSettings);
  std::filesystem::path executable = scratch.write_file("bin/server", "");

  // The lower-case appdir is not APPDIR, so the executable search decides the directory. The
  // padded, lower-case profile variable still selects `Other`.
  auto configured = run({{"appdir", "/ignored"}, {" tovrel_profile ", "Other"}}, executable);
  ASSERT_TRUE(configured.has_value()) << configured.error().message;
  EXPECT_EQ(std::filesystem::current_path(), scratch.path());
  EXPECT_EQ(configured->layered.selected(), "Other");
  EXPECT_EQ(configured->tovrel.site_assets, "assets");
}

TEST(Configure, ADirectoryNamedLikeTheFileFixesTheDirectoryButIsSkippedWhenReading) {
  TempFolder scratch;
  WorkingDirectoryGuard guard;
  scratch.write_file("Tovrel.toml", kSettings);
  // A folder, not a file, named Tovrel.toml: it satisfies the directory search, so bin becomes the
  // working directory, but reading skips it and finds the regular file one level up.
  scratch.make_folder("bin/Tovrel.toml");
  std::filesystem::path executable = scratch.write_file("bin/server", "");

  auto configured = run({}, executable);
  ASSERT_TRUE(configured.has_value()) << configured.error().message;
  EXPECT_EQ(std::filesystem::current_path(), scratch.file("bin"));
  EXPECT_EQ(configured->layered.file(), scratch.file("Tovrel.toml"));
}

TEST(Configure, FailuresCarryTheirMessages) {
  TempFolder scratch;
  WorkingDirectoryGuard guard;
  std::filesystem::path executable = scratch.write_file("bin/server", "");

  auto empty_app_dir = run({{"APPDIR", ""}}, executable);
  ASSERT_FALSE(empty_app_dir.has_value());
  EXPECT_EQ(empty_app_dir.error().message,
            "cannot change the working directory to ``: No such file or directory (os error 2), kind NotFound");

  // No file in the tree: the working directory stays and the entry is missing.
  if (std::filesystem::exists("/Tovrel.toml") || std::filesystem::exists(std::filesystem::path(scratch.path()).parent_path() / "Tovrel.toml"))
    GTEST_SKIP() << "a Tovrel.toml above the scratch directory changes the outcome";
  std::filesystem::path start = scratch.make_folder("empty");
  // With no APPDIR and no file near the executable, this folder stays the working directory, and
  // the expected message names it.
  std::filesystem::current_path(start);
  auto no_file = run({}, executable);
  ASSERT_FALSE(no_file.has_value());
  EXPECT_EQ(no_file.error().message, "missing tovrel config!: missing field `tovrel` (profile `default`; no file "
                                     "`Tovrel.toml` was found in `" + start.string() + "` or its parents)");
}

}  // namespace
}  // namespace tovrel::player
